#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"

// The installation folder: the one offered to the user, and the checks of the one chosen.
namespace ks::services {

// The folder offered for the installation: the program-files folder, then `company`,
// then `name` (empty parts skipped); without a program-files folder, the current
// working folder as it is.
std::string default_install_dir(const std::string& name, const std::string& company);

// Succeeds when at least `needed` bytes are free for the caller on the volume of
// `folder`; fails with the system's error when that cannot be asked, or with
// "no enough disk space".
Status check_disk_space(const std::filesystem::path& folder, std::uint64_t needed);

// True only for an existing folder in which a new file can be created; the probe file
// ".writetest-<milliseconds since 1970>" is removed at once.
bool is_dir_writable(const std::filesystem::path& folder);

}  // namespace ks::services

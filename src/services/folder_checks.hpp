#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/error.hpp"

namespace ks::services {

// Succeeds when at least `needed` bytes are free for the caller on the volume of
// `folder`; fails with the system's error when that cannot be asked, or with
// "no enough disk space".
Status check_disk_space(const std::filesystem::path& folder, std::uint64_t needed);

using FreeBytesQuery = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;
Status check_disk_space(const std::filesystem::path& folder, std::uint64_t needed,
                        const FreeBytesQuery& free_bytes);

// True only for an existing folder in which a new file can be created; the probe file
// ".writetest-<milliseconds since 1970>" is removed at once.
bool is_dir_writable(const std::filesystem::path& folder);

}  // namespace ks::services

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ks::services {

// The folder offered for the installation: the program-files folder, then `company`,
// then `name` (empty parts skipped); without a program-files folder, the current
// working folder as it is.
std::string default_install_dir(const std::string& name, const std::string& company);

std::string install_dir_under(const std::optional<std::filesystem::path>& program_files,
                              const std::string& name, const std::string& company);

}  // namespace ks::services

#include "services/install_dir.hpp"

#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"

namespace ks::services {

std::string install_dir_under(const std::optional<std::filesystem::path>& program_files,
                              const std::string& name, const std::string& company) {
  std::filesystem::path folder;
  if (program_files) {
    folder = *program_files;
    if (!company.empty()) folder /= company;
    if (!name.empty()) folder /= name;
  } else {
    std::error_code ec;
    folder = std::filesystem::current_path(ec);
    if (ec) folder.clear();
  }
  return platform::to_lossy_utf8(folder.string());
}

std::string default_install_dir(const std::string& name, const std::string& company) {
  return install_dir_under(platform::program_files_folder(), name, company);
}

}  // namespace ks::services

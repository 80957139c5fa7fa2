/*
 * Chooses the folder offered for installation and checks a chosen one: free space through a query
 * passed in as a function, and writability by creating and then removing a probe file. The public
 * forms only supply the platform's program-files folder or its free-space query to the testable
 * forms declared in the internal header.
 */
#include "services/install_dir.hpp"

#include <chrono>
#include <string>

#include "platform/disk_space.hpp"
#include "platform/file.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "runtime/log.hpp"
#include "services/internal.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

std::string probe_name() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return ".writetest-" +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

// Parts are joined as path components: program files P, company "co" and name "app" give P/co/app,
// and when both are empty the result is P alone.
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
    // When the working folder cannot be read, the result is the empty string.
    if (ec) folder.clear();
  }
  return platform::to_lossy_utf8(folder.string());
}

std::string default_install_dir(const std::string& name, const std::string& company) {
  return install_dir_under(platform::program_files_folder(), name, company);
}

Status check_disk_space(const fs::path& folder, std::uint64_t needed,
                        const FreeBytesQuery& free_bytes) {
  auto available = free_bytes(folder);
  if (!available) return fail(available.error());
  log::debug(log::kUtil, "{} free space: {}, need space: {}", folder.string(), *available, needed);
  if (*available < needed) return fail("no enough disk space");
  return {};
}

Status check_disk_space(const fs::path& folder, std::uint64_t needed) {
  return check_disk_space(folder, needed, platform::free_bytes_for_caller);
}

bool is_dir_writable(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  const fs::path probe = folder / probe_name();
  // O_EXCL: a file of that name that is already there is not ours to remove.
  auto created = platform::File::create_new(probe);
  if (!created) return false;
  // A failed removal is ignored through the error code, and the folder still counts as writable.
  fs::remove(probe, ec);
  return true;
}

}  // namespace ks::services

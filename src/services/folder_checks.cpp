/*
 * Checks a target folder before files are put there: whether its volume has enough bytes free for
 * the caller, and whether a new file can be created in it. The disk check takes its free-space
 * query as a function, so the two-argument form only supplies the platform's query and tests can
 * pass their own.
 */
#include "services/folder_checks.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/disk_space.hpp"
#include "runtime/log.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

std::string probe_name() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return ".writetest-" +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

Status check_disk_space(const fs::path& folder, std::uint64_t needed,
                        const FreeBytesQuery& free_bytes) {
  auto available = free_bytes(folder);
  if (!available) return fail(available.error());
  log::debug(log::kUtil, "{} free space: {}, need space: {}", folder.string(), *available, needed);
  // Equal counts pass: 100 bytes free for 100 needed succeed, while 99 free fail.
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
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Any failure to open counts as not writable, including an existing file that already has the
  // probe's name.
  if (fd < 0) return false;
  ::unlink(probe.c_str());
  ::close(fd);
  return true;
}

}  // namespace ks::services

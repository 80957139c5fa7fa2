#include <sys/statvfs.h>

#include <cerrno>

#include "platform/disk_space.hpp"

namespace ks::platform {

// f_bavail leaves out the blocks reserved for root: what an ordinary caller can use.
Result<std::uint64_t> free_bytes_for_caller(const std::filesystem::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return fail_errno();
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace ks::platform

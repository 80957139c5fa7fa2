#include "download/shared_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace ks::download {

Result<std::shared_ptr<SharedFile>> SharedFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail_errno();
  return std::shared_ptr<SharedFile>(new SharedFile(fd));
}

SharedFile::~SharedFile() {
  ::close(fd_);
}

Status SharedFile::write_at(std::uint64_t offset, std::span<const char> bytes) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size()) {
    return fail_errno(EFBIG);
  }
  // One chunk is written whole before another part gets the file.
  std::lock_guard guard(lock_);
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail_errno();
    }
    if (written == 0) return fail_errno(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

}  // namespace ks::download

#include "unpack/unpack_output.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ks::unpack {
namespace {

constexpr std::size_t kGatherLimit = 256 * 1024;
// Blocks this large are written as they come: copying them first would buy nothing.
constexpr std::size_t kDirectWrite = 64 * 1024;

}  // namespace

Result<OutputFile> OutputFile::create(int folder, const std::string& name,
                                      std::filesystem::path shown, std::vector<char>& gather) {
  // Removing first, then creating exclusively without following links, replaces a file or
  // a link at the path by a fresh file; a folder there makes the creation fail.
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR &&
      errno != EPERM) {
    return fail(fmt::format("{}: {}", std::strerror(errno), shown.string()));
  }
  int fd =
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(fmt::format("{}: {}", std::strerror(errno), shown.string()));
  return OutputFile(fd, std::move(shown), gather);
}

OutputFile::OutputFile(int fd, std::filesystem::path path, std::vector<char>& gather)
    : fd_(fd), path_(std::move(path)), pending_(&gather) {
  pending_->clear();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), pending_(other.pending_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    pending_ = other.pending_;
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ < 0) return;
  // A file abandoned on an error keeps what reached it; the gathered rest goes too, so
  // that what stays matches what was read.
  (void)flush();
  ::close(fd_);
}

Status OutputFile::write(std::span<const char> bytes) {
  if (pending_->size() + bytes.size() > kGatherLimit || bytes.size() >= kDirectWrite) {
    if (auto done = flush(); !done) return done;
  }
  if (bytes.size() >= kDirectWrite) return write_through(bytes);
  pending_->insert(pending_->end(), bytes.begin(), bytes.end());
  return {};
}

Status OutputFile::close() {
  if (fd_ < 0) return {};
  Status flushed = flush();
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && flushed) return fail(failure(errno));
  return flushed;
}

Status OutputFile::flush() {
  if (pending_->empty()) return {};
  Status done = write_through(*pending_);
  pending_->clear();
  return done;
}

Status OutputFile::write_through(std::span<const char> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(failure(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Error OutputFile::failure(int err) const {
  return Error(fmt::format("{}: {}", std::strerror(err), path_.string()));
}

}  // namespace ks::unpack

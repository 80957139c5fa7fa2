#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <limits>
#include <utility>

#include "platform/file.hpp"
#include "platform/system_call_posix.hpp"

namespace ks::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

IoResult<File> opened(int native) {
  if (native < 0) return std::unexpected(last_error());
  return File(native);
}

std::error_code code_of(int err) {
  return {err, std::generic_category()};
}

constexpr int kAppendFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;

bool is_regular(const File& file) {
  struct stat info {};
  return ::fstat(file.native(), &info) == 0 && S_ISREG(info.st_mode);
}

// A new empty file at `path`, opened for writing with `flags` added. Whatever stood there
// but a folder is removed first. Not exclusive, so that a folder at the path fails as one
// ("Is a directory"); a pipe put there meanwhile fails at once (ENXIO) instead of waiting
// for a reader, and a link fails (ELOOP) instead of being written through.
IoResult<File> replaced(const std::filesystem::path& path, int flags) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
    return std::unexpected(last_error());
  }
  return opened(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags,
                       0644));
}

// The open mode the caller asked for: the non-blocking open only guarded the opening.
IoResult<File> writing_blocking(File file) {
  const int flags = ::fcntl(file.native(), F_GETFL);
  if (flags < 0 || ::fcntl(file.native(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_error());
  }
  return file;
}

IoStatus write_all_to(int native, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        retry_interrupted([&] { return ::write(native, bytes.data(), bytes.size()); });
    if (n < 0) return std::unexpected(last_error());
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

File::~File() {
  (void)close();
}

IoResult<File> File::open_read(const std::filesystem::path& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

IoResult<File> File::open_regular(const std::filesystem::path& path, AtLink at_link) {
  // Non-blocking, so that opening a pipe returns at once; the type is checked on what was
  // opened, so nothing can be swapped in between.
  const int link_flag = at_link == AtLink::Refuse ? O_NOFOLLOW : 0;
  auto file = opened(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | link_flag));
  if (!file) return file;
  struct stat info {};
  if (::fstat(file->native(), &info) != 0) return std::unexpected(last_error());
  if (S_ISDIR(info.st_mode)) return std::unexpected(code_of(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(code_of(EINVAL));
  return file;
}

IoResult<File> File::create_new(const std::filesystem::path& path) {
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

IoResult<File> File::replace(const std::filesystem::path& path) {
  return replaced(path, 0);
}

IoResult<File> File::open_append(const std::filesystem::path& path) {
  // Never blocking, so that a pipe without a reader fails at once (ENXIO) instead of waiting
  // for one, and never following, so that a link fails (ELOOP) instead of being written
  // through; both are then replaced like anything else that is not a regular file.
  auto file = opened(::open(path.c_str(), kAppendFlags | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (file && is_regular(*file)) return writing_blocking(std::move(*file));
  if (!file && file.error() != std::errc::too_many_symbolic_link_levels &&
      file.error() != std::errc::no_such_device_or_address) {
    return file;
  }
  auto fresh = replaced(path, O_APPEND);
  if (!fresh) return fresh;
  // Something put there between the removal and the creation is not ours to write into.
  if (!is_regular(*fresh)) return std::unexpected(code_of(EINVAL));
  return writing_blocking(std::move(*fresh));
}

IoResult<File> File::open_folder(const std::filesystem::path& path) {
  return opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

IoResult<File> File::enter_folder(const std::string& name) const {
  int native = ::openat(native_, name.c_str(), kFolderFlags);
  if (native < 0 && errno == ENOENT) {
    if (::mkdirat(native_, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(last_error());
    }
    native = ::openat(native_, name.c_str(), kFolderFlags);
  }
  return opened(native);
}

bool File::holds_link(const std::string& name) const {
  struct stat info {};
  return ::fstatat(native_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

IoResult<File> File::replace_file(const std::string& name) const {
  if (::unlinkat(native_, name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR &&
      errno != EPERM) {
    return std::unexpected(last_error());
  }
  return opened(
      ::openat(native_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

IoResult<std::size_t> File::read_some(std::span<char> buffer) {
  const ssize_t n =
      retry_interrupted([&] { return ::read(native_, buffer.data(), buffer.size()); });
  if (n < 0) return std::unexpected(last_error());
  return static_cast<std::size_t>(n);
}

IoResult<std::size_t> File::read_full(std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto n = read_some(buffer.subspan(filled));
    if (!n) return n;
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

IoResult<std::string> File::read_to_end() {
  std::string content;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto n = read_some(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return content;
    content.append(buffer.data(), *n);
  }
}

IoResult<std::size_t> File::read_full_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = retry_interrupted([&] {
      return ::pread(native_, buffer.data() + filled, buffer.size() - filled,
                     static_cast<off_t>(offset + filled));
    });
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

IoStatus File::write_all(std::span<const char> bytes) {
  return write_all_to(native_, bytes);
}

IoStatus File::write_all_at(std::uint64_t offset, std::span<const char> bytes) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size()) {
    return std::unexpected(code_of(EFBIG));
  }
  while (!bytes.empty()) {
    const ssize_t n = retry_interrupted(
        [&] { return ::pwrite(native_, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) return std::unexpected(code_of(EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

IoResult<std::uint64_t> File::size() const {
  const off_t end = ::lseek(native_, 0, SEEK_END);
  if (end < 0) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(end);
}

IoStatus File::close() {
  if (native_ < 0) return {};
  if (::close(std::exchange(native_, -1)) != 0) return std::unexpected(last_error());
  return {};
}

IoResult<std::string> read_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return std::unexpected(file.error());
  return file->read_to_end();
}

std::optional<std::string> read_file_or_nothing(const std::filesystem::path& path) {
  auto content = read_file(path);
  if (!content) return std::nullopt;
  return std::move(*content);
}

IoStatus write_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = File::replace(path);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

IoStatus write_all(StandardStream stream, std::string_view text) {
  return write_all_to(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, text);
}

}  // namespace ks::platform

/*
 * Reads a file into memory in 4096-byte chunks until read reports end of file; interrupted reads
 * are retried, and any other error discards the partial content.
 */
#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/unique_fd.hpp"

namespace ks::platform {

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string content;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    // A count of 0 means end of file; an empty file gives an empty string, not nothing.
    if (count == 0) return content;
    if (count > 0) {
      content.append(buffer.data(), static_cast<std::size_t>(count));
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace ks::platform

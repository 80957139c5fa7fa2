#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

#include "platform/file.hpp"

namespace ks::platform {

Error file_error(const std::error_code& error, const std::filesystem::path& path) {
  return Error(fmt::format("{}: {}", error.message(), path.string()));
}

namespace {

CopyStatus failed_at(CopyError::End end, std::error_code code) {
  return std::unexpected(CopyError{end, code});
}

// Hands each piece read from `file` to `take` until the file ends. More than `limit` bytes
// in all fail at the source (EFBIG) before the piece that goes beyond is handed on; a
// failure of `take` is one at the destination. Pieces rather than one buffer of the limit's
// size: the usual file is far smaller than its limit.
template <class Take>
CopyStatus read_within(File& file, std::uint64_t limit, Take take) {
  std::array<char, 64 * 1024> piece{};
  std::uint64_t total = 0;
  for (;;) {
    auto n = file.read_some(piece);
    if (!n) return failed_at(CopyError::End::Source, n.error());
    if (*n == 0) return {};
    if (*n > limit - total) {
      return failed_at(CopyError::End::Source, std::make_error_code(std::errc::file_too_large));
    }
    total += *n;
    if (IoStatus taken = take(std::span<const char>(piece.data(), *n)); !taken) {
      return failed_at(CopyError::End::Destination, taken.error());
    }
  }
}

}  // namespace

IoResult<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit,
                                              AtLink at_link) {
  auto file = File::open_regular(path, at_link);
  if (!file) return std::unexpected(file.error());
  std::string content;
  auto read = read_within(*file, limit, [&](std::span<const char> piece) -> IoStatus {
    content.append(piece.data(), piece.size());
    return {};
  });
  if (!read) return std::unexpected(read.error().code);
  return content;
}

CopyStatus copy_regular_file(const std::filesystem::path& source,
                             const std::filesystem::path& destination, std::uint64_t limit,
                             AtLink at_link) {
  auto from = File::open_regular(source, at_link);
  if (!from) return failed_at(CopyError::End::Source, from.error());
  auto to = File::replace(destination);
  if (!to) return failed_at(CopyError::End::Destination, to.error());
  CopyStatus copied =
      read_within(*from, limit, [&](std::span<const char> piece) { return to->write_all(piece); });
  if (copied) {
    IoStatus closed = to->close();
    if (closed) return {};
    copied = failed_at(CopyError::End::Destination, closed.error());
  }
  // Closed before it goes, as a system that cannot remove an open file needs.
  (void)to->close();
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  return copied;
}

}  // namespace ks::platform

#include <fmt/format.h>

#include <array>

#include "platform/file.hpp"

namespace ks::platform {

Error file_error(const std::error_code& error, const std::filesystem::path& path) {
  return Error(fmt::format("{}: {}", error.message(), path.string()));
}

IoStatus copy_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto from = File::open_read(source);
  if (!from) return std::unexpected(from.error());
  auto to = File::replace(destination);
  if (!to) return std::unexpected(to.error());
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    auto n = from->read_some(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return to->close();
    if (auto written = to->write_all(std::span(buffer.data(), *n)); !written) return written;
  }
}

}  // namespace ks::platform

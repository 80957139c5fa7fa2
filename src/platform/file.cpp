#include <fmt/format.h>

#include "platform/file.hpp"

namespace ks::platform {

Error file_error(const std::error_code& error, const std::filesystem::path& path) {
  return Error(fmt::format("{}: {}", error.message(), path.string()));
}

}  // namespace ks::platform

#include "feed/internal.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/file.hpp"
#include "platform/utf8.hpp"

namespace ks::feed {

Result<std::string> read_utf8_file(const std::string& path) {
  // The user names this path, so a link there is theirs to follow; what is read is held to
  // the fetched feed's bound, and a pipe or device never holds the install task up.
  auto contents = platform::read_small_regular_file(path, kFeedBodyLimit, platform::AtLink::Follow);
  if (!contents) {
    const std::error_code& error = contents.error();
    if (error == std::errc::file_too_large) {
      return fail(fmt::format("feed file larger than {} bytes", kFeedBodyLimit));
    }
    if (error == std::errc::invalid_argument) return fail("the feed file is not a regular file");
    return fail_code(error);
  }
  if (!platform::is_valid_utf8(*contents)) return fail("stream did not contain valid UTF-8");
  return std::move(*contents);
}

}  // namespace ks::feed

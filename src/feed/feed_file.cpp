/*
 * Reads a feed from a local file. It finds the path's folder first, reads the file as UTF-8 and
 * parses it. finish_feed then points every address at the file of the same name in that folder.
 * Nothing here touches FEED_CACHE.
 */
#include "feed/feed.hpp"

#include <fmt/format.h>

#include "feed/internal.hpp"
#include "runtime/log.hpp"
#include "url/masking.hpp"

namespace ks::feed {
namespace {

// Offline, an address names the file of the same name beside the feed.
AddressRule beside_the_feed(const std::string& folder) {
  return [&folder](const std::string& address) -> Result<std::string> {
    auto name = local_file_name(address);
    if (!name) {
      return fail(fmt::format("the feed address \"{}\" names no file to look for beside the feed",
                              url::without_password(address)));
    }
    return join_path(folder, *name);
  };
}

}  // namespace

Result<ReleaseFeed> parse_feed_file(const std::string& path) {
  log::info(log::kParser, "start get feed info from {}", url::without_password(path));
  // Checked before reading, so "" or a root alone fails without touching the file system.
  auto folder = parent_folder(path);
  if (!folder)
    return fail(
        fmt::format("the feed path \"{}\" has no parent folder", url::without_password(path)));
  auto text = read_utf8_file(path);
  if (!text) return fail(text.error());
  auto feed = parse_feed_text(*text);
  if (!feed) return fail(feed.error());
  if (auto status = finish_feed(*feed, beside_the_feed(*folder)); !status) {
    return fail(status.error());
  }

  log::info(log::kParser, "parse {} finish, verison {}, component count {}",
            url::without_password(path), feed->version, feed->components.size());
  return feed;
}

}  // namespace ks::feed

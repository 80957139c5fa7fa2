#include "feed/feed.hpp"

#include <fmt/format.h>

#include "core/login.hpp"
#include "feed/internal.hpp"
#include "runtime/log.hpp"

namespace ks::feed {
namespace {

// The file beside the feed that an address names.
Status map_to_folder(std::string& address, const std::string& folder) {
  auto name = local_file_name(address);
  if (!name) {
    return fail(fmt::format("the feed address \"{}\" names no file to look for beside the feed",
                            without_password(address)));
  }
  address = join_path(folder, *name);
  return {};
}

}  // namespace

Result<Config> parse_feed_file(const std::string& path) {
  log::info(log::kParser, "start get feed info from {}", without_password(path));
  auto folder = parent_folder(path);
  if (!folder)
    return fail(fmt::format("the feed path \"{}\" has no parent folder", without_password(path)));
  auto text = read_utf8_file(path);
  if (!text) return fail(text.error());
  auto config = parse_feed_text(*text);
  if (!config) return fail(config.error());
  if (auto status = require_installer_package(*config); !status) return fail(status.error());

  for (Component& component : config->componments) {
    if (auto status = map_to_folder(component.url, *folder); !status) return fail(status.error());
  }
  if (auto status = map_to_folder(config->files.front().url, *folder); !status) {
    return fail(status.error());
  }
  append_installer_component(*config);

  log::info(log::kParser, "parse {} finish, verison {}, component count {}", without_password(path),
            config->version, config->componments.size());
  return config;
}

}  // namespace ks::feed

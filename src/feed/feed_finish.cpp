/*
 * Applies one address rule to a parsed feed and appends the installer component built from its
 * first file entry. apply_rule replaces an address only when the rule succeeds.
 */
#include <utility>

#include "feed/internal.hpp"

namespace ks::feed {
namespace {

Status apply_rule(std::string& address, const AddressRule& rule) {
  auto rewritten = rule(address);
  if (!rewritten) return fail(rewritten.error());
  address = std::move(*rewritten);
  return {};
}

}  // namespace

Status finish_feed(ReleaseFeed& feed, const AddressRule& rule) {
  // Checked first, since front() below needs a non-empty list.
  if (feed.files.empty()) return fail("the feed names no installer package: \"files\" is empty");
  for (Component& component : feed.components) {
    if (auto status = apply_rule(component.url, rule); !status) return status;
  }
  FileEntry& package = feed.files.front();
  // The package address is rewritten before it is copied into the installer component, so that
  // component carries the resolved or mapped address.
  if (auto status = apply_rule(package.url, rule); !status) return status;
  feed.components.push_back(Component{
      .role = std::string(kInstallerRole),
      .version = feed.version,
      .url = package.url,
      .digest = feed_digest(package.sha512),
      .size = package.size,
  });
  return {};
}

}  // namespace ks::feed

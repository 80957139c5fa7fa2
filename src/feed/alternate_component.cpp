/*
 * Looks a component up by role in the cached feed for an address. On a miss it fetches the feed
 * once, without a fallback, and reads the cache again. The first component whose role matches
 * exactly is returned.
 */
#include "feed/alternate_component.hpp"

#include "feed/feed_cache.hpp"
#include "feed/feed_fetch.hpp"
#include "runtime/log.hpp"

namespace ks::feed {

Result<Component> find_alternate_component(const net::HttpClient& client,
                                           const std::string& address, const std::string& role) {
  auto config = cached_config(address);
  if (!config) {
    if (!fetch_feed(client, address, {})) return fail("get yml info failure");
    config = cached_config(address);
    if (!config) return fail("not found");
  }
  for (const Component& component : config->componments) {
    if (component.role != role) continue;
    log::info(log::kParser, "found alternate component {}, md5 {}", component.role, component.md5);
    return component;
  }
  return fail("not found");
}

}  // namespace ks::feed

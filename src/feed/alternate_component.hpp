#pragma once

#include <string>

#include "core/error.hpp"
#include "core/records.hpp"
#include "net/http_client.hpp"

namespace ks::feed {

// The component of `role` in the feed at `address`, from FEED_CACHE when the feed is
// there and fetched into it (without a fallback) when not. Fails with "get yml info
// failure" when that fetch fails for any cause, and with "not found" when the feed has
// no component of that role (the installer component included).
Result<Component> find_alternate_component(const net::HttpClient& client,
                                           const std::string& address, const std::string& role);

}  // namespace ks::feed

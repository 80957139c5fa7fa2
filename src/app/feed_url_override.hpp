#pragma once

#include <optional>
#include <string>

namespace ks::app {

// The feed address that overrides the page's: FEED_URL, then the value after the first
// "--feed-url"; "latest.yml" appended to an address that ends with "/".
std::optional<std::string> feed_url_override();

}  // namespace ks::app

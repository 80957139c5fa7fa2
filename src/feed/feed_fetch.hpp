#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"

namespace ks::feed {

// The base for a feed's relative addresses when neither the feed address nor the
// fallback address is an absolute URL; its host is under a reserved local domain.
inline constexpr std::string_view PLACEHOLDER_BASE = "https://feed-base.local/";

// The base of a fetched feed's relative addresses: the feed address when it parses as an
// absolute URL; else the fallback address, whose failure to parse is an error; else
// PLACEHOLDER_BASE.
Result<url::Url> base_address_for(const std::string& feed_url, const std::string& fallback_url);

// Feeds are a few kilobytes. A body beyond this limit is no feed, and holding it whole
// could exhaust the memory, so reading stops there and the attempt fails.
inline constexpr std::size_t kFeedBodyLimit = 16 * 1024 * 1024;

// GET of `address` with the client's own settings, at most twice without a pause. An
// answer counts only with a success status (2xx): a transport error and an error page
// alike, and a body over kFeedBodyLimit, are logged as a failed attempt ("1 / 2, get {address}
// error {reason}"). Nothing after two failed attempts.
std::optional<net::Response> send_feed_request(const net::HttpClient& client,
                                               const std::string& address);

// Fetches the feed at `feed_url` (twice, then `fallback_url` twice when it is not empty),
// decodes its body by the answer's charset, reads it, resolves every address against
// `feed_url` (also when the fallback answered), appends the installer component and
// stores a copy in FEED_CACHE under `feed_url`. Nothing is stored unless all of it
// succeeded; "get yml info failure" when no attempt got an answer.
Result<Config> fetch_feed(const net::HttpClient& client, const std::string& feed_url,
                          const std::string& fallback_url);

}  // namespace ks::feed

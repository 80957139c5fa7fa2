#pragma once

#include <string>

#include "core/error.hpp"
#include "core/records.hpp"
#include "net/http_client.hpp"

namespace ks::feed {

// Fetches the feed at `feed_url` (twice, then `fallback_url` twice when it is not empty),
// decodes its body by the answer's charset, reads it, resolves every address against
// the address that answered (the fallback's when the fallback answered, where the
// redirects ended), appends the installer component and stores a copy in the process's
// feed cache under `feed_url`. Nothing is stored unless all of it succeeded; "get yml
// info failure" when no attempt got an answer.
Result<ReleaseFeed> fetch_feed(const net::HttpClient& client, const std::string& feed_url,
                               const std::string& fallback_url);

// Reads a feed from a local file for an offline installation. Every component's address
// and the first file entry's address are pointed at the file of the same name in the
// feed file's folder (only the addresses' file names count, whatever their host), and the
// installer component is appended. Blocks the calling task; nothing is cached.
Result<ReleaseFeed> parse_feed_file(const std::string& path);

// The component of `role` in the feed at `address`, from the feed cache when the feed is
// there and fetched into it (without a fallback) when not. Fails with "get yml info
// failure" when that fetch fails for any cause, and with "not found" when the feed has
// no component of that role (the installer component included).
Result<Component> find_alternate_component(const net::HttpClient& client,
                                           const std::string& address, const std::string& role);

}  // namespace ks::feed

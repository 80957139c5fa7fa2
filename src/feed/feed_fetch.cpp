/*
 * Fetches a feed over HTTP and caches it. fetch_feed asks send_feed_request for the feed address
 * and then the fallback, and each address gets two tries through get_within_limit. It then parses
 * the body and resolves its addresses against the address that answered. The finished feed is
 * stored in FEED_CACHE under the feed address. find_alternate_component reads that cache and fills
 * it on a miss.
 */
#include "feed/feed.hpp"

#include <fmt/format.h>

#include "feed/internal.hpp"
#include "runtime/log.hpp"
#include "url/masking.hpp"
#include "url/url.hpp"

namespace ks::feed {
namespace {

constexpr int kAttempts = 2;

// The answer with its body, stopping at the head when the body is announced too large and
// at the first piece beyond the limit otherwise.
Result<net::Response> get_within_limit(const net::HttpClient& client, const std::string& address) {
  auto answer = client.get_bounded(address, kFeedBodyLimit);
  // A transport error makes this attempt fail with the client's own error.
  if (!answer.transfer) return fail(answer.transfer.error());
  // `cut` marks a body that went past kFeedBodyLimit; the partial body is dropped.
  if (answer.cut) return fail(fmt::format("feed body larger than {} bytes", kFeedBodyLimit));
  return net::Response{std::move(answer.head).value_or(net::ResponseHead{}),
                       std::move(answer.body)};
}

// Online, an address is resolved against the address that answered the feed. Without a
// base the first address fails with the reason, once the feed is known to name a package.
AddressRule resolved_against(const Result<url::Url>& base) {
  // The rule refers to `base` and does not copy it, so it may be used only while that Result
  // lives, as it is inside fetch_feed's call to finish_feed.
  return [&base](const std::string& address) -> Result<std::string> {
    if (!base) return fail(base.error());
    return resolve_url(*base, address);
  };
}

}  // namespace

Result<url::Url> base_address_for(const net::ResponseHead& answer, std::string_view asked_at) {
  const std::string_view address =
      answer.address.empty() ? asked_at : std::string_view(answer.address);
  auto base = url::Url::parse(address);
  if (!base) {
    return fail(fmt::format("no base address for the feed's references: \"{}\" is no URL: {}",
                            url::without_password(address), base.error().message()));
  }
  return base;
}

std::optional<net::Response> send_feed_request(const net::HttpClient& client,
                                               const std::string& address) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto response = get_within_limit(client, address);
    // An attempt counts only with both a transfer and a success status; otherwise the reason is
    // logged and the next attempt follows at once.
    if (response && response->head.succeeded()) return std::move(*response);
    const std::string reason = response ? fmt::format("HTTP status {}", response->head.status)
                                        : response.error().message();
    log::info(log::kParser, "{} / {}, get {} error {}", attempt, kAttempts,
              url::without_password(address), reason);
  }
  return std::nullopt;
}

Result<ReleaseFeed> fetch_feed(const net::HttpClient& client, const std::string& feed_url,
                               const std::string& fallback_url) {
  log::info(log::kParser, "start get feed info from {}", url::without_password(feed_url));
  std::string_view asked_at = feed_url;
  auto response = send_feed_request(client, feed_url);
  if (!response && !fallback_url.empty()) {
    log::info(log::kParser, "try to use {}", url::without_password(fallback_url));
    // Tracked so that the base falls back to the address actually requested, the fallback's when
    // it answered.
    asked_at = fallback_url;
    response = send_feed_request(client, fallback_url);
  }
  // Reached when all attempts at both addresses failed; parse errors below carry their own
  // messages.
  if (!response) return fail("get yml info failure");

  auto feed = parse_feed_text(response->text());
  if (!feed) return fail(feed.error());
  // A base that fails to parse does not stop the fetch here. Its error surfaces through the rule
  // at the first address that finish_feed rewrites.
  const auto base = base_address_for(response->head, asked_at);
  if (auto status = finish_feed(*feed, resolved_against(base)); !status) {
    return fail(status.error());
  }

  log::info(log::kParser, "parse {} finish, verison {}, component count {}",
            url::without_password(feed_url), feed->version, feed->components.size());
  // Stored under `feed_url` even when the fallback answered, so a later lookup by the feed address
  // finds it.
  FEED_CACHE.store(feed_url, *feed);
  return feed;
}

FeedCache FEED_CACHE;

void FeedCache::store(const std::string& address, const ReleaseFeed& feed) {
  std::lock_guard lock(mutex_);
  // A second fetch of the same address replaces the earlier entry.
  entries_.insert_or_assign(address, feed);
}

std::optional<ReleaseFeed> FeedCache::find(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(address);
  if (entry == entries_.end()) return std::nullopt;
  return entry->second;
}

std::optional<ReleaseFeed> cached_feed(const std::string& address) {
  return FEED_CACHE.find(address);
}

Result<Component> find_alternate_component(const net::HttpClient& client,
                                           const std::string& address, const std::string& role) {
  // On a miss the fetched result itself is dropped and the cache is read again, so the component
  // always comes from the stored copy.
  auto feed = cached_feed(address);
  if (!feed) {
    if (!fetch_feed(client, address, {})) return fail("get yml info failure");
    feed = cached_feed(address);
    if (!feed) return fail("not found");
  }
  // The first component of the role wins; the appended installer component is last, so a feed's
  // own "installer" entry comes before it.
  for (const Component& component : feed->components) {
    if (component.role != role) continue;
    log::info(log::kParser, "found alternate component {}, md5 {}", component.role,
              component.digest.text);
    return component;
  }
  return fail("not found");
}

}  // namespace ks::feed

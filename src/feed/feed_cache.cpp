/*
 * Keeps fetched feeds in one process-wide map behind a mutex. store replaces any earlier entry for
 * the same address, and find returns a copy, so no caller holds a reference into the map.
 */
#include "feed/feed_cache.hpp"

namespace ks::feed {

FeedCache FEED_CACHE;

void FeedCache::store(const std::string& address, const Config& config) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(address, config);
}

std::optional<Config> FeedCache::find(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(address);
  if (entry == entries_.end()) return std::nullopt;
  return entry->second;
}

std::optional<Config> cached_config(const std::string& address) {
  return FEED_CACHE.find(address);
}

}  // namespace ks::feed

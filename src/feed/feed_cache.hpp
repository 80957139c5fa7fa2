#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/records.hpp"

namespace ks::feed {

// Every feed fetched over HTTP in this process, by its address compared exactly. Entries
// hold absolute addresses and end with the installer component; they are never dropped.
// The cache stores and hands out copies, and holds its lock only while one entry is
// copied, never across a request.
class FeedCache {
 public:
  void store(const std::string& address, const Config& config);
  std::optional<Config> find(const std::string& address) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Config> entries_;
};

extern FeedCache FEED_CACHE;

// A copy of the feed stored under exactly `address`, waiting for the lock if needed.
std::optional<Config> cached_config(const std::string& address);

}  // namespace ks::feed

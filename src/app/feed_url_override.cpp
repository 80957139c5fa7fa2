/*
 * Collects the feed override: FEED_URL is read first, then a --feed-url value replaces it, so the
 * argument wins.
 */
#include "app/feed_url_override.hpp"

#include "core/process_args.hpp"
#include "platform/environment.hpp"
#include "runtime/log.hpp"
#include "url/masking.hpp"

namespace ks::app {

std::optional<std::string> feed_url_override() {
  std::string address;
  if (auto from_env = platform::env_value("FEED_URL", platform::EnvRule::Text)) {
    log::info(log::kMain, "get feed url from env: {}", url::without_password(*from_env));
    address = std::move(*from_env);
  }
  if (auto from_args = option_value(process_args(), "--feed-url")) address = std::move(*from_args);
  // An empty address, from either source, means no override.
  if (address.empty()) return std::nullopt;
  if (address.ends_with('/')) address += "latest.yml";
  return address;
}

}  // namespace ks::app

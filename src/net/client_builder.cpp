/*
 * Builds the installer's HTTP client from the process environment. It picks at most one proxy from
 * the proxy variables and logs its address with the password masked. It then bounds the time-out
 * and hands the configuration to HttpClient::build, which checks and normalises the proxy address.
 */
#include "net/client_builder.hpp"

#include <algorithm>

#include "core/login.hpp"
#include "platform/environment.hpp"
#include "runtime/log.hpp"

namespace ks::net {
namespace {

constexpr std::uint64_t kDefaultTimeoutSeconds = 30;
// Far beyond any wait that matters, and small enough for libcurl's milliseconds.
constexpr std::uint64_t kLongestTimeoutSeconds = 1'000'000'000;

// The upper-case name wins; the lower-case one is read only when the upper-case one yields
// nothing.
std::optional<std::string> proxy_setting(const char* upper, const char* lower) {
  if (auto value = platform::env_value(upper, platform::EnvRule::Text)) return value;
  return platform::env_value(lower, platform::EnvRule::Text);
}

}  // namespace

std::optional<ProxyEntry> proxy_from_environment() {
  if (auto http = proxy_setting("HTTP_PROXY", "http_proxy")) {
    return ProxyEntry{std::move(*http), ProxyEntry::Scheme::Http};
  }
  if (auto https = proxy_setting("HTTPS_PROXY", "https_proxy")) {
    return ProxyEntry{std::move(*https), ProxyEntry::Scheme::Https};
  }
  return std::nullopt;
}

Result<HttpClient> build_http_client(std::optional<std::uint64_t> timeout_seconds) {
  HttpClientConfig config;
  config.proxy = proxy_from_environment();
  if (config.proxy && config.proxy->serves == ProxyEntry::Scheme::Http) {
    log::info(log::kMain, "use http proxy: {}",
              without_password(config.proxy->address, LoginRule::ProxyValue));
  } else if (config.proxy) {
    log::info(log::kMain, "use https proxy: {}",
              without_password(config.proxy->address, LoginRule::ProxyValue));
  }
  // The bound comes before the cast, so a huge value cannot overflow: 5,000,000,000 becomes
  // 1,000,000,000, and no value means 30.
  auto seconds = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
      std::min(timeout_seconds.value_or(kDefaultTimeoutSeconds), kLongestTimeoutSeconds)));
  // Both waits get the same length; the whole-request limit stays unset.
  config.connect_timeout = seconds;
  config.read_timeout = seconds;
  config.user_agent = kUserAgent;
  return HttpClient::build(std::move(config));
}

}  // namespace ks::net

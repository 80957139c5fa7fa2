#include "net/client_builder.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/process_args.hpp"
#include "net/proxy_value.hpp"
#include "runtime/log.hpp"

namespace ks::net {
namespace {

constexpr std::uint64_t kDefaultTimeoutSeconds = 30;
// Far beyond any wait that matters, and small enough for libcurl's milliseconds.
constexpr std::uint64_t kLongestTimeoutSeconds = 1'000'000'000;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      extra = 1, code = byte & 0x1F, minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2, code = byte & 0x0F, minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3, code = byte & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// A variable that is set (even to the empty text) and is valid Unicode.
std::optional<std::string> unicode_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> proxy_setting(const char* upper, const char* lower) {
  if (auto value = unicode_variable(upper)) return value;
  return unicode_variable(lower);
}

}  // namespace

Result<HttpClient> build_http_client(std::optional<std::uint64_t> timeout_seconds) {
  HttpClientConfig config;
  if (auto http = proxy_setting("HTTP_PROXY", "http_proxy")) {
    log::info(log::kMain, "use http proxy: {}", without_password(*http));
    config.proxy = ProxyEntry{*http, ProxyEntry::Scheme::Http};
  } else if (auto https = proxy_setting("HTTPS_PROXY", "https_proxy")) {
    log::info(log::kMain, "use https proxy: {}", without_password(*https));
    config.proxy = ProxyEntry{*https, ProxyEntry::Scheme::Https};
  }
  auto seconds = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
      std::min(timeout_seconds.value_or(kDefaultTimeoutSeconds), kLongestTimeoutSeconds)));
  config.connect_timeout = seconds;
  config.read_timeout = seconds;
  config.user_agent = kUserAgent;
  return HttpClient::build(std::move(config));
}

std::optional<std::string> get_feed_url() {
  std::string address;
  if (auto from_env = unicode_variable("FEED_URL")) {
    log::info(log::kMain, "get feed url from env: {}", *from_env);
    address = std::move(*from_env);
  }
  if (auto from_args = option_value(process_args(), "--feed-url")) address = std::move(*from_args);
  if (address.empty()) return std::nullopt;
  if (address.ends_with('/')) address += "latest.yml";
  return address;
}

}  // namespace ks::net

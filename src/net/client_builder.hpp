#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "net/http_client.hpp"

namespace ks::net {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "KestrelSetup/0.0.1";

// The one proxy the environment names: HTTP_PROXY (else http_proxy) for "http://"
// requests, else HTTPS_PROXY (else https_proxy) for "https://" requests; none when
// neither is set. An empty value counts as set. The address is the value as it stands.
std::optional<ProxyEntry> proxy_from_environment();

// The client for the feed and the component downloads: one proxy at most from the
// environment, connect and read time-outs of `timeout_seconds` (30 when none), no total
// limit, the fixed User-Agent.
Result<HttpClient> build_http_client(std::optional<std::uint64_t> timeout_seconds = std::nullopt);

}  // namespace ks::net

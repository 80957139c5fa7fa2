#pragma once

#include <optional>

#include "net/http_client.hpp"
#include "shell/network_proxy.hpp"

namespace ks::app {

// The webviews' proxy from the HTTP client's own entry (see `net::proxy_from_environment`),
// so that the page's requests take the same way as the program's and the environment's
// value is never read by the toolkit's resolver. No entry leaves the system's detection
// as it was; a value that names no usable proxy sends the webviews direct, with a warning.
shell::NetworkProxy webview_proxy(const std::optional<net::ProxyEntry>& entry);

}  // namespace ks::app

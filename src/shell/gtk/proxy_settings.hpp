#pragma once

#include <webkit2/webkit2.h>

#include "shell/network_proxy.hpp"

namespace ks::shell::gtk {

// Gives the data manager's network session the proxy that start-up chose. In every mode
// but `System` the session's resolver is WebKit's own, built from the record alone, so
// the environment's proxy value never reaches GLib's proxy resolver.
void apply_network_proxy(WebKitWebsiteDataManager* manager, const NetworkProxy& proxy);

// Answers the proxy's request for a login in `view` with the credentials of the record's
// address. The session's proxy address carries none: given them in the address, WebKit's
// network library answers a proxy's 407 with a request for the proxy's own address instead
// of repeating the page's request.
void answer_proxy_login(WebKitWebView* view, const NetworkProxy& proxy);

}  // namespace ks::shell::gtk

#pragma once

#include <webkit2/webkit2.h>

#include "shell/network_proxy.hpp"

namespace ks::shell::gtk {

// Gives the data manager's network session the proxy that start-up chose. In every mode
// but `System` the session's resolver is WebKit's own, built from the record alone, so
// the environment's proxy value never reaches GLib's proxy resolver.
void apply_network_proxy(WebKitWebsiteDataManager* manager, const NetworkProxy& proxy);

}  // namespace ks::shell::gtk

#include "shell/gtk/proxy_settings.hpp"

namespace ks::shell::gtk {

void apply_network_proxy(WebKitWebsiteDataManager* manager, const NetworkProxy& proxy) {
  switch (proxy.mode) {
    case NetworkProxy::Mode::System:
      return;
    case NetworkProxy::Mode::Direct:
      webkit_website_data_manager_set_network_proxy_settings(
          manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
      return;
    case NetworkProxy::Mode::Custom: {
      // No default proxy: a request of another scheme goes direct, as the HTTP client's do.
      WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
      webkit_network_proxy_settings_add_proxy_for_scheme(settings, proxy.scheme.c_str(),
                                                         proxy.address.c_str());
      webkit_website_data_manager_set_network_proxy_settings(
          manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
      webkit_network_proxy_settings_free(settings);
      return;
    }
  }
}

}  // namespace ks::shell::gtk

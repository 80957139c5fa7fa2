/*
 * Points a WebKit data manager at the user's proxy and answers that proxy's login challenges. The
 * address is split so WebKit gets it without user info, while the decoded user and password are
 * kept in a struct owned by each view's authenticate handler. System mode leaves WebKit's own
 * settings; a custom address that parses sets a proxy for one scheme; any other case turns
 * proxying off.
 */
#include "shell/gtk/proxy_settings.hpp"

#include <memory>
#include <optional>
#include <string>

namespace ks::shell::gtk {
namespace {

struct ProxyLogin {
  std::string user;
  std::string password;
};

struct SplitAddress {
  std::string without_login;
  std::optional<ProxyLogin> login;
};

// The address's credentials decoded, and the address without them. None for an address
// GLib cannot read; its error text would repeat the password, so it is dropped.
std::optional<SplitAddress> split_address(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_HAS_PASSWORD, nullptr);
  if (uri == nullptr) return std::nullopt;
  SplitAddress split;
  gchar* bare = g_uri_to_string_partial(uri, G_URI_HIDE_USERINFO);
  split.without_login = bare;
  g_free(bare);
  if (const char* user = g_uri_get_user(uri)) {
    const char* password = g_uri_get_password(uri);
    // A user without a password gets an empty password.
    split.login = ProxyLogin{user, password != nullptr ? password : ""};
  }
  g_uri_unref(uri);
  return split;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  // Returning FALSE leaves server logins to WebKit's default handling.
  if (!webkit_authentication_request_is_for_proxy(request)) return FALSE;
  // A login the proxy refused once is not offered again.
  if (webkit_authentication_request_is_retry(request)) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  const auto* login = static_cast<const ProxyLogin*>(data);
  WebKitCredential* credential = webkit_credential_new(login->user.c_str(), login->password.c_str(),
                                                       WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return TRUE;
}

}  // namespace

void apply_network_proxy(WebKitWebsiteDataManager* manager, const NetworkProxy& proxy) {
  if (proxy.mode == NetworkProxy::Mode::System) return;
  auto split =
      proxy.mode == NetworkProxy::Mode::Custom ? split_address(proxy.address) : std::nullopt;
  if (!split) {
    webkit_website_data_manager_set_network_proxy_settings(
        manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  // No default proxy: a request of another scheme goes direct, as the HTTP client's do.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
  webkit_network_proxy_settings_add_proxy_for_scheme(settings, proxy.scheme.c_str(),
                                                     split->without_login.c_str());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         settings);
  webkit_network_proxy_settings_free(settings);
}

void answer_proxy_login(WebKitWebView* view, const NetworkProxy& proxy) {
  if (proxy.mode != NetworkProxy::Mode::Custom) return;
  auto split = split_address(proxy.address);
  // Without a user in the address no handler is connected, and proxy challenges get WebKit's
  // default handling.
  if (!split || !split->login) return;
  auto login = std::make_unique<ProxyLogin>(std::move(*split->login));
  g_signal_connect_data(
      view, "authenticate", G_CALLBACK(on_authenticate), login.release(),
      +[](gpointer data, GClosure*) { delete static_cast<ProxyLogin*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace ks::shell::gtk

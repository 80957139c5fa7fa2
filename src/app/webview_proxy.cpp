#include "app/webview_proxy.hpp"

#include "net/proxy_address.hpp"
#include "runtime/log.hpp"

namespace ks::app {

shell::NetworkProxy webview_proxy(const std::optional<net::ProxyEntry>& entry) {
  using Mode = shell::NetworkProxy::Mode;
  if (!entry) return {};
  // The address as the HTTP client is given it: the same split of the credentials, each
  // percent-encoded, so the webview's URL parser cannot end them early.
  auto address = net::normalise_proxy_address(entry->address);
  if (!address) {
    log::warn(log::kMain, "the webviews go direct: {}", address.error().message());
    return {.mode = Mode::Direct};
  }
  return {.mode = Mode::Custom,
          .scheme = entry->serves == net::ProxyEntry::Scheme::Https ? "https" : "http",
          .address = std::move(*address)};
}

}  // namespace ks::app

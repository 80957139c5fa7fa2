#include "net/curl_proxy.hpp"

#include <algorithm>
#include <array>

#include "net/curl_handle.hpp"

namespace ks::net::curl {
namespace {

constexpr std::array kProxySchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

bool is_known_scheme(std::string_view scheme) {
  return std::any_of(kProxySchemes.begin(), kProxySchemes.end(),
                     [&](const char* known) { return scheme == known; });
}

// Owns a text that libcurl allocated.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

}  // namespace

Result<std::string> normalise_proxy_address(std::string_view value) {
  std::string address(value);
  if (address.find("://") == std::string::npos) address = "http://" + address;
  ensure_global_init();
  UrlHandle url(curl_url());
  if (!url) return fail("out of memory while reading the proxy address");
  // The value may carry a password, so the error text never repeats it.
  auto invalid = [] { return fail("invalid proxy address"); };
  // The flag lets the socks schemes parse; which schemes pass is decided by is_known_scheme.
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return invalid();
  }
  CurlText scheme;
  CurlText host;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
    return invalid();
  }
  if (!is_known_scheme(scheme.text) || *host.text == '\0') return invalid();
  // The text goes back as given, with any added prefix, not as libcurl would rewrite it.
  return address;
}

}  // namespace ks::net::curl

#include "net/proxy_address.hpp"

#include <algorithm>
#include <array>

#include "core/login.hpp"
#include "net/curl_handle.hpp"
#include "url/url.hpp"

namespace ks::net {
namespace {

constexpr std::array kProxySchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

bool is_known_scheme(std::string_view scheme) {
  return std::any_of(kProxySchemes.begin(), kProxySchemes.end(),
                     [&](const char* known) { return scheme == known; });
}

bool starts_escape(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && url::is_ascii_hex_digit(text[at + 1]) &&
         url::is_ascii_hex_digit(text[at + 2]);
}

// The credentials percent-encoded by the URL standard's userinfo set: what would end the
// user name or password early is escaped, and escapes the value already holds stay, so
// "p%40ss" still means "p@ss". A "%" that starts no escape becomes "%25": libcurl would
// keep it as it is, but GLib's URI parser (the webviews' proxy) refuses the whole address
// and prints it, password and all.
std::string encode_credential(std::string_view text) {
  std::string encoded = url::percent_encode(text, url::EncodeSet::Userinfo);
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    out += encoded[i];
    if (encoded[i] == '%' && !starts_escape(encoded, i)) out += "25";
  }
  return out;
}

// The value as one URL with a scheme ("http" when it names none) and its credentials
// encoded, so that libcurl splits it where this program does.
std::string as_proxy_url(std::string_view value) {
  const LoginParts parts = split_login(value, LoginRule::ProxyValue);
  std::string url(parts.scheme.value_or("http"));
  url += "://";
  if (parts.user) {
    url += encode_credential(*parts.user);
    if (parts.password) {
      url += ':';
      url += encode_credential(*parts.password);
    }
    url += "@";
  }
  url += parts.host;
  return url;
}

// Owns a text that libcurl allocated.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

}  // namespace

Result<std::string> normalise_proxy_address(std::string_view value) {
  std::string address = as_proxy_url(value);
  curl::ensure_global_init();
  curl::UrlHandle url(curl_url());
  if (!url) return fail("out of memory while reading the proxy address");
  // The value may carry a password, so the error text never repeats it.
  auto invalid = [] { return fail("invalid proxy address"); };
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
  return address;
}

}  // namespace ks::net

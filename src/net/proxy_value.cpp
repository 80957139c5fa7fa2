/*
 * Splits a proxy value into views of the caller's text and masks its password for logs. A scheme
 * is taken only when the text before the first "://" is a valid scheme. The credentials then end
 * at the last "@". without_password rebuilds the value from those parts with "***", and
 * without_quoted_password does this for the span between the first and last single quote.
 */
#include "net/proxy_value.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace ks::net {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kMask = "***";

// RFC 3986 scheme: a letter, then letters, digits, "+", "-" or ".". A "://" that follows
// anything else (a password such as "pa://ss") starts no scheme.
bool is_scheme(std::string_view text) {
  using url::is_ascii_alpha;
  using url::is_ascii_digit;
  return !text.empty() && is_ascii_alpha(text.front()) &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
         });
}

}  // namespace

ProxyValue split_proxy_value(std::string_view value) {
  ProxyValue parts;
  std::string_view rest = value;
  if (auto end = value.find(kSchemeEnd);
      end != std::string_view::npos && is_scheme(value.substr(0, end))) {
    parts.scheme = value.substr(0, end);
    rest = value.substr(end + kSchemeEnd.size());
  }
  // The last "@" ends the credentials, so "u:p@ss@host" gives user "u", password "p@ss" and host
  // "host".
  auto at = rest.rfind('@');
  if (at == std::string_view::npos) {
    parts.host = rest;
    return parts;
  }
  std::string_view credentials = rest.substr(0, at);
  parts.host = rest.substr(at + 1);
  // The first colon ends the user name, so a password may hold colons; with no colon, substr(0,
  // npos) makes all the credentials the user and the password stays none.
  auto colon = credentials.find(':');
  parts.user = credentials.substr(0, colon);
  if (colon != std::string_view::npos) parts.password = credentials.substr(colon + 1);
  return parts;
}

std::string without_password(std::string_view value) {
  ProxyValue parts = split_proxy_value(value);
  // Without a password the value comes back unchanged, user name and all.
  if (!parts.password) return std::string(value);
  std::string masked;
  if (parts.scheme) masked.append(*parts.scheme).append(kSchemeEnd);
  masked.append(*parts.user).append(":").append(kMask).append("@").append(parts.host);
  return masked;
}

std::string without_quoted_password(std::string_view text) {
  auto open = text.find('\'');
  auto close = text.rfind('\'');
  // A text with fewer than two quotes is returned as it is.
  if (open == std::string_view::npos || close == open) return std::string(text);
  std::string masked(text.substr(0, open + 1));
  masked.append(without_password(text.substr(open + 1, close - open - 1)));
  masked.append(text.substr(close));
  return masked;
}

}  // namespace ks::net

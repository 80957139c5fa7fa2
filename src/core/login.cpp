#include "core/login.hpp"

#include <algorithm>
#include <array>

#include "core/ascii.hpp"

namespace ks {
namespace {

constexpr std::string_view kSchemeEnd = "://";
// The schemes whose addresses the URL standard reads with any number of slashes, or
// backslashes, between the scheme and the host, and whose host a backslash also ends.
constexpr std::array<std::string_view, 5> kSlashFreeSchemes = {"http", "https", "ws", "wss", "ftp"};

// RFC 3986 scheme: a letter, then letters, digits, "+", "-" or ".". A "://" that follows
// anything else (a password such as "pa://ss") starts no scheme.
bool is_scheme(std::string_view text) {
  return !text.empty() && is_ascii_alpha(text.front()) &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
         });
}

bool is_slash_free(std::string_view scheme) {
  return std::any_of(
      kSlashFreeSchemes.begin(), kSlashFreeSchemes.end(),
      [&](std::string_view known) { return equals_ignoring_ascii_case(scheme, known); });
}

// The login runs from `begin` to the "@" at `at`; its user name ends at its first ":".
LoginParts with_login(std::string_view text, std::size_t begin, std::size_t at,
                      std::optional<std::string_view> scheme) {
  LoginParts parts{.front = text.substr(0, begin), .scheme = scheme};
  std::string_view login = text.substr(begin, at - begin);
  auto colon = login.find(':');
  parts.user = login.substr(0, colon);
  if (colon != std::string_view::npos) parts.password = login.substr(colon + 1);
  parts.host = text.substr(at + 1);
  return parts;
}

LoginParts without_login(std::string_view text, std::size_t begin,
                         std::optional<std::string_view> scheme) {
  return {.front = text.substr(0, begin), .scheme = scheme, .host = text.substr(begin)};
}

LoginParts split_proxy_value(std::string_view text) {
  std::size_t begin = 0;
  std::optional<std::string_view> scheme;
  if (auto end = text.find(kSchemeEnd);
      end != std::string_view::npos && is_scheme(text.substr(0, end))) {
    scheme = text.substr(0, end);
    begin = end + kSchemeEnd.size();
  }
  auto at = text.rfind('@');
  if (at == std::string_view::npos || at < begin) return without_login(text, begin, scheme);
  return with_login(text, begin, at, scheme);
}

// The parser trims C0 controls and spaces in front of an address, so they hide no scheme.
std::size_t scheme_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  return start;
}

LoginParts split_address(std::string_view text) {
  const std::size_t start = scheme_start(text);
  auto colon = text.find(':', start);
  if (colon == std::string_view::npos || !is_scheme(text.substr(start, colon - start))) {
    return without_login(text, 0, std::nullopt);
  }
  const std::string_view scheme = text.substr(start, colon - start);
  const bool slash_free = is_slash_free(scheme);
  std::size_t begin = colon + 1;
  if (slash_free) {
    while (begin < text.size() && (text[begin] == '/' || text[begin] == '\\')) ++begin;
  } else if (text.substr(begin, 2) == "//") {
    begin += 2;
  } else {
    return without_login(text, 0, std::nullopt);  // an opaque path has no host
  }
  const std::size_t end =
      std::min(text.find_first_of(slash_free ? "/?#\\" : "/?#", begin), text.size());
  auto at = text.substr(begin, end - begin).rfind('@');
  if (at == std::string_view::npos) return without_login(text, begin, scheme);
  return with_login(text, begin, begin + at, scheme);
}

}  // namespace

LoginParts split_login(std::string_view text, LoginRule rule) {
  return rule == LoginRule::ProxyValue ? split_proxy_value(text) : split_address(text);
}

std::string without_password(std::string_view text, LoginRule rule) {
  const LoginParts parts = split_login(text, rule);
  if (!parts.password) return std::string(text);
  std::string masked(parts.front);
  masked.append(*parts.user).append(":").append(kPasswordMask).append("@").append(parts.host);
  return masked;
}

}  // namespace ks

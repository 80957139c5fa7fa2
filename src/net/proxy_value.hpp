#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks::net {

// A proxy value from the environment, split the way this program reads it. The
// credentials end at the last "@" after the scheme: a proxy address has no use for a
// path, so "/", "?", "#", ":" and "@" in front of that sign belong to the user name or
// the password, and a password may hold any character at all.
struct ProxyValue {
  std::optional<std::string_view> scheme;  // "http" of "http://...", none when absent
  std::optional<std::string_view> user;    // present when the value carries an "@"
  std::optional<std::string_view> password;
  std::string_view host;  // the host, its port and anything after them
};

ProxyValue split_proxy_value(std::string_view value);

// The value as it may be logged or shown: its password, when it has one, becomes "***".
std::string without_password(std::string_view value);

// A text that quotes a proxy value between single quotes (libcurl's error texts do), with
// the password of the quoted value masked.
std::string without_quoted_password(std::string_view text);

}  // namespace ks::net

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks {

// Where a text that names a host keeps its login ("user:password@" in front of the host).
enum class LoginRule {
  // An address, read where the URL standard reads its credentials: only after a scheme
  // ("scheme://", or "scheme:" and any slashes for http, https, ws, wss and ftp), ending at
  // the last "@" before the host ends at "/", "?", "#" (or "\" for those schemes). A local
  // path or plain words hold no login, and an "@" in a path or a query ends none.
  Address,
  // A proxy value: the scheme is optional, and the login ends at the last "@" of the whole
  // text. A proxy has no use for a path, so "/", "?", "#", ":" and "@" in front of that
  // sign belong to the user name or the password, and a password may hold any character.
  ProxyValue,
};

// A text split around its login; every piece is a view of the text.
struct LoginParts {
  std::string_view front;                    // everything before the login, "scheme://" included
  std::optional<std::string_view> scheme;    // "http" of "http://...", none when absent
  std::optional<std::string_view> user;      // present when the text carries a login
  std::optional<std::string_view> password;  // present when the login holds a ":"
  std::string_view host;  // the host, its port and anything after them; the whole text
                          // after `front` when there is no login
};

LoginParts split_login(std::string_view text, LoginRule rule);

// What a masked password shows instead of itself.
inline constexpr std::string_view kPasswordMask = "***";

// The text as it may be logged, shown or sent in a report, by the rule's split alone: the
// password of its login, when it has one (empty or not), becomes "***" ("user:***@host").
// A text without a password stays byte for byte. The split reads the text as it stands;
// the URL parser first drops tabs and line breaks anywhere in it, so an address is masked
// by `url::without_password` (url/masking.hpp), which asks the parser too; a proxy value
// (LoginRule::ProxyValue) is masked here.
std::string without_password(std::string_view text, LoginRule rule);

}  // namespace ks

#include "url/masking.hpp"

#include "core/login.hpp"
#include "url/url.hpp"

namespace ks::url {

std::string without_password(std::string_view address) {
  std::string by_hand = ks::without_password(address, LoginRule::Address);
  auto read = Url::parse(by_hand);
  if (!read || read->password().empty() || read->password() == kPasswordMask) return by_hand;
  read->set_password(kPasswordMask);
  return read->href();
}

std::string argument_without_password(std::string_view argument) {
  std::string whole = without_password(argument);
  const auto equals = argument.find('=');
  // An address with a login keeps its "=": it belongs to the path or the query.
  if (equals == std::string_view::npos || whole != argument ||
      split_login(argument, LoginRule::Address).user) {
    return whole;
  }
  return std::string(argument.substr(0, equals + 1)) +
         without_password(argument.substr(equals + 1));
}

}  // namespace ks::url

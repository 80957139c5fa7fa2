#pragma once

#include <optional>
#include <string>

namespace ks::download {

struct AlternateAddress {
  std::string href;
  bool host_replaced = false;  // false: the parser refused the host, the address is unchanged
};

// `url` in the parser's normal form with its host replaced by `host` (which may carry a
// port); path, query and fragment stay. Nothing when `url` does not parse.
std::optional<AlternateAddress> alternate_address(const std::string& url, const std::string& host);

}  // namespace ks::download

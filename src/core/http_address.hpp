#pragma once

#include <string_view>

namespace ks {

// Feed, feed references and component addresses are fetched over HTTP exactly when
// they start with the lower-case bytes "http"; everything else is a local path.
inline bool is_http_address(std::string_view address) noexcept {
  return address.size() >= 4 && address.substr(0, 4) == "http";
}

}  // namespace ks

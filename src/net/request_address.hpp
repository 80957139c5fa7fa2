#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::net {

// The address a request goes to: `address` in the URL parser's serialised form, so that a
// raw space or other character a URL may not hold goes out percent-encoded. An address
// that does not parse fails with "address does not parse: <reason>"; the caller's log
// line already names the address.
Result<std::string> request_address(std::string_view address);

}  // namespace ks::net

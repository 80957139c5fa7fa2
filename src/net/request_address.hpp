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

// The address a redirect's Location leads to from the request sent to `from` (itself a
// request address): a relative Location is resolved against it. Fails like
// `request_address` when the result does not parse.
Result<std::string> redirect_address(std::string_view from, std::string_view location);

}  // namespace ks::net

#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::net {

// A proxy value in the form the HTTP client uses it, and the webviews with it: a value
// without a scheme is an "http://" address, and the credentials (which end at the last
// "@") are percent-encoded so that every URL parser splits the value the same way. Fails
// for a value that names no usable proxy (no host, spaces, an unknown scheme).
Result<std::string> normalise_proxy_address(std::string_view value);

}  // namespace ks::net

#pragma once

#include <string>
#include <string_view>

namespace ks::text::detail {

// Decodes `bytes`, which carry no byte-order mark, from the WHATWG encoding named
// `encoding` into UTF-8. What does not decode becomes U+FFFD; an encoding this system
// cannot decode is read as UTF-8.
std::string decode_with_encoding(std::string_view bytes, std::string_view encoding);

}  // namespace ks::text::detail

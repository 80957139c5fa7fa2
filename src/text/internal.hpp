#pragma once

// Internal to text/: the encoding table and the decoders behind text/charset.hpp, seen
// only by the module's own files and by the tests of its rules.

#include <span>
#include <string>
#include <string_view>

namespace ks::text::detail {

struct EncodingLabel {
  std::string_view label;  // lower case, as the table lists it
  std::string_view name;   // the encoding's canonical name
};

// Every label of the WHATWG Encoding Standard, sorted by label.
std::span<const EncodingLabel> encoding_labels();

// Decodes `bytes`, which carry no byte-order mark, from the WHATWG encoding named
// `encoding` into UTF-8. What does not decode becomes U+FFFD; an encoding this system
// cannot decode is read as UTF-8.
std::string decode_with_encoding(std::string_view bytes, std::string_view encoding);

}  // namespace ks::text::detail

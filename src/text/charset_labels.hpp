#pragma once

#include <span>
#include <string_view>

namespace ks::text::detail {

struct EncodingLabel {
  std::string_view label;  // lower case, as the table lists it
  std::string_view name;   // the encoding's canonical name
};

// Every label of the WHATWG Encoding Standard, sorted by label.
std::span<const EncodingLabel> encoding_labels();

}  // namespace ks::text::detail

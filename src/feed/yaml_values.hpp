#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::feed::yaml {

// The text of a scalar exactly as the feed wrote it. The YAML library turns the plain
// words "~", "null", "Null" and "NULL" into null nodes and forgets which word it saw;
// `source` (the text the node was loaded from) gives the word back, and an empty value
// stays the empty text.
std::string scalar_text(const YAML::Node& node, std::string_view source);

// A scalar read as a YAML integer in the range of an unsigned 64-bit number, or the
// reason why it is none, in the words of a strict deserializer ("invalid value: integer
// `-1`, expected u64").
Result<std::uint64_t> read_u64(const YAML::Node& node);

// How a value of the wrong kind is named in an error: "map", "sequence", "unit value",
// "integer `5`", "floating point `1.5`", "boolean `true`" or "string \"abc\"".
std::string describe_value(const YAML::Node& node);

}  // namespace ks::feed::yaml

#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ks::ipc {

// Describes a JSON value the way a strict deserializer words an unexpected value:
// `string "x"`, `boolean `true``, `integer `-1``, `floating point `1.5``, `null`,
// `sequence`, `map`.
std::string describe_json_value(const nlohmann::json& value);

// The shortest text that reads back as `value`, with ".0" on integral values and an
// exponent for very large or very small magnitudes ("1.5", "5.0", "1e20", "1e-7").
std::string shortest_float_text(double value);

// A text escaped and double-quoted as a debug view shows it: `"a\"b\n"`.
std::string debug_quoted(const std::string& text);

}  // namespace ks::ipc

#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ks::ipc {

// Describes a JSON value the way a strict deserializer words an unexpected value:
// `string "x"`, `boolean `true``, `integer `-1``, `floating point `1.5``, `null`,
// `sequence`, `map`.
std::string describe_json_value(const nlohmann::json& value);

// A text escaped and double-quoted as a debug view shows it: `"a\"b\n"`.
std::string debug_quoted(const std::string& text);

}  // namespace ks::ipc

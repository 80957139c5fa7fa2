/*
 * Reads typed arguments out of a page call's JSON and words the rejection when one is missing, of
 * the wrong type or out of range. Every failure goes through invalid, so each text starts with the
 * key and the command, and describe_json_value names the offending value.
 */
#include "ipc/internal.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/float_text.hpp"

namespace ks::ipc {
namespace {

// A text escaped and double-quoted as a debug view shows it: `"a\"b\n"`.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  // Signed and unsigned integers both read "integer"; a discarded value reads like null, and the
  // return after the switch covers any type outside the listed ones.
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_float:
      return fmt::format("floating point `{}`", shortest_float_text(value.get<double>()));
    case Type::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      return "null";
  }
  return "null";
}

std::unexpected<Error> Arguments::invalid(std::string_view key, std::string_view detail) const {
  return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail));
}

std::unexpected<Error> Arguments::invalid_type(std::string_view key, const nlohmann::json& value,
                                               std::string_view expected) const {
  return invalid(
      key, fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

Result<const nlohmann::json*> Arguments::find(std::string_view key) const {
  // Arguments that are not an object, null included, report every key as missing. Example for
  // `log` without a message: "invalid args `message` for command `log`: command log missing
  // required key message".
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<std::string> Arguments::text(std::string_view key) const {
  auto value = find(key);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return invalid_type(key, **value, "a string");
  return (*value)->get<std::string>();
}

Status Arguments::texts(std::initializer_list<TextField> fields) const {
  // Fields are filled as they are read, so on a failure the earlier ones already hold their
  // values.
  for (const auto& [key, field] : fields) {
    auto value = text(key);
    if (!value) return fail(value.error());
    *field = std::move(*value);
  }
  return {};
}

Result<bool> Arguments::boolean(std::string_view key) const {
  auto value = find(key);
  if (!value) return fail(value.error());
  if (!(*value)->is_boolean()) return invalid_type(key, **value, "a boolean");
  return (*value)->get<bool>();
}

Result<std::uint32_t> Arguments::u32(std::string_view key) const {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  auto value = find(key);
  if (!value) return fail(value.error());
  const nlohmann::json& v = **value;
  // Non-negative JSON integers are stored as unsigned, so this branch comes first; 4294967296 is
  // rejected here with "invalid value: integer `4294967296`, expected u32".
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > kMax) {
      return invalid(key, fmt::format("invalid value: {}, expected u32", describe_json_value(v)));
    }
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  // A signed integer must lie in 0..4294967295, so -1 is rejected; floats such as 1.0 and strings
  // fail as an invalid type.
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > kMax) {
      return invalid(key, fmt::format("invalid value: {}, expected u32", describe_json_value(v)));
    }
    return static_cast<std::uint32_t>(n);
  }
  return invalid_type(key, v, "u32");
}

}  // namespace ks::ipc

#pragma once

// Internal to ipc/: reading the arguments of a page call and wording why one is refused,
// seen only by the module's own files and by the tests of its rules.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace ks::ipc {

// Reads one named argument of a page call. A failure carries the text the page's promise
// is rejected with: "invalid args `{key}` for command `{command}`: {detail}".
class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;

  // Reads text arguments into their fields in the order given; the first one that cannot
  // be read is the failure, and the fields after it stay as they were.
  using TextField = std::pair<std::string_view, std::string*>;
  Status texts(std::initializer_list<TextField> fields) const;

 private:
  Result<const nlohmann::json*> find(std::string_view key) const;
  std::unexpected<Error> invalid(std::string_view key, std::string_view detail) const;
  std::unexpected<Error> invalid_type(std::string_view key, const nlohmann::json& value,
                                      std::string_view expected) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

// Describes a JSON value the way a strict deserializer words an unexpected value:
// `string "x"`, `boolean `true``, `integer `-1``, `floating point `1.5``, `null`,
// `sequence`, `map`.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace ks::ipc

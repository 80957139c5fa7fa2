#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks::platform {

// What counts as a value of an environment variable; each reader names the one it needs.
enum class EnvRule {
  // Any value that is set, as it stands: an empty one, or one that is not UTF-8, included.
  AnyValue,
  // A value that is set and not empty, whatever its bytes: an empty one counts as unset.
  NonEmpty,
  // A value that is set and well-formed UTF-8, an empty one included: a value the program
  // could not show or send faithfully counts as unset.
  Text,
  // A value that is set, not empty and well-formed UTF-8.
  NonEmptyText,
};

// The value of the environment variable `name` when `rule` counts it, else none.
std::optional<std::string> env_value(std::string_view name, EnvRule rule);

}  // namespace ks::platform

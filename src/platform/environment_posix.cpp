/*
 * Reads a variable with getenv and returns a copy only when its value passes the chosen EnvRule.
 */
#include <cstdlib>

#include "platform/environment.hpp"
#include "platform/utf8.hpp"

namespace ks::platform {
namespace {

bool counts(std::string_view value, EnvRule rule) {
  switch (rule) {
    case EnvRule::AnyValue:
      return true;
    case EnvRule::NonEmpty:
      return !value.empty();
    case EnvRule::Text:
      return is_valid_utf8(value);
    case EnvRule::NonEmptyText:
      return !value.empty() && is_valid_utf8(value);
  }
  // Reached only for a value outside the enum, which then counts as unset.
  return false;
}

}  // namespace

std::optional<std::string> env_value(std::string_view name, EnvRule rule) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !counts(value, rule)) return std::nullopt;
  return std::string(value);
}

}  // namespace ks::platform

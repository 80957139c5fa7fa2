#pragma once

#include <optional>
#include <string>

namespace ks::platform {

// The value of an environment variable when it is set and well-formed UTF-8; a value the
// program could not show or send faithfully counts as unset.
std::optional<std::string> env_text(const char* name);

}  // namespace ks::platform

#pragma once

#include <yaml-cpp/yaml.h>

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::feed::yaml {

// "{message} at line {line} column {column}", counted from 1; the message alone when the
// YAML library gave no place.
std::string with_place(std::string_view message, const YAML::Mark& mark);

// Loads the one YAML document of `text`. Fails for a text without a document ("EOF while
// parsing a value"), with a second document, and with the YAML library's syntax errors.
// A stray token that the library would read again and again as one more empty document
// (a "," at the top level) is reported as a syntax error instead of loading forever.
Result<YAML::Node> load_single_document(std::string_view text);

}  // namespace ks::feed::yaml

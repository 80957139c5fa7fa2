#pragma once

#include <string>

#include "core/error.hpp"

namespace ks::feed {

// The whole file as UTF-8 text. Fails with the file system's own message, or with
// "stream did not contain valid UTF-8" when the bytes are not UTF-8.
Result<std::string> read_utf8_file(const std::string& path);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace ks::feed

#pragma once

#include <string>
#include <string_view>

namespace ks::platform {

// Texts from the system (environment values, paths, command-line arguments) are bytes on
// POSIX; these tell whether they are well-formed UTF-8 and repair them for display.
bool is_valid_utf8(std::string_view text);

// Every ill-formed sequence becomes U+FFFD, so the text can be shown or sent as JSON.
std::string to_lossy_utf8(std::string_view text);

}  // namespace ks::platform

#pragma once

#include <optional>
#include <string>
#include <string_view>

// Internal to download/ (cache_names.cpp): a file's name from its address.
namespace ks::download {

// The last segment of the address's path, percent-escapes kept; empty when the path ends
// in "/". Nothing for an address that does not parse or has no path segments.
std::optional<std::string> file_name_from_url(std::string_view url);

}  // namespace ks::download

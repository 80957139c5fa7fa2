#pragma once

#include <string>
#include <string_view>

namespace ks::shell {

// The program's own pages are served under this scheme and host only; nothing else
// may reach the command channel.
inline constexpr std::string_view kPageScheme = "kestrel";
inline constexpr std::string_view kPageHost = "app";

// "kestrel://app/index.html" for "index.html".
std::string own_page_uri(std::string_view page);

// True for an address of the program's own pages ("kestrel://app/...").
bool is_own_page_uri(std::string_view uri);

// The table key a request of an own page names ("/index.html"); empty when the address
// is not one of ours. Query and fragment are dropped; "/" means "/index.html".
std::string asset_key_for_uri(std::string_view uri);

}  // namespace ks::shell

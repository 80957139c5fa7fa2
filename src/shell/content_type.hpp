#pragma once

#include <string_view>

namespace ks::shell {

// The MIME type the webview is told for an embedded file, from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace ks::shell

#pragma once

#include <webkit2/webkit2.h>

#include "shell/pages.hpp"

namespace ks::shell::gtk {

// Serves the embedded pages to every webview of `context` under the program's own
// scheme. The table must outlive the context.
void register_page_scheme(WebKitWebContext* context, const AssetTable* assets);

}  // namespace ks::shell::gtk

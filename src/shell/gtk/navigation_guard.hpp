#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace ks::shell::gtk {

// Keeps every navigation of the view and of its frames on the program's own pages, so
// that no other page can ever reach the command channel; new windows are refused too.
void guard_navigation(WebKitWebView* view, const std::string& label);

}  // namespace ks::shell::gtk

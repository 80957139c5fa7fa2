#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace ks::shell::gtk {

// The system folder picker over `parent`. Settles with the chosen path, or null when
// the user cancels. `args` holds the page's defaultPath and title (each may be null).
void open_folder_dialog(GtkWindow* parent, const nlohmann::json& args,
                        std::function<void(Result<nlohmann::json>)> settle);

}  // namespace ks::shell::gtk

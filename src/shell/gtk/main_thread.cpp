#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace ks::shell::gtk {

void post_to_main_context(std::function<void()> work) {
  using Work = std::function<void()>;
  auto boxed = std::make_unique<Work>(std::move(work));
  // GLib owns the work from here and frees it through the destroy notify.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), +[](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace ks::shell::gtk

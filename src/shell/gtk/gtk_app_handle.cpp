/*
 * Implements the shell handle for the GTK loop: each request is checked on the calling thread
 * against the shared registry, then posted to the main context, where the window is looked up
 * again by label because it may have closed in between; a window gone by then makes the work do
 * nothing.
 */
#include "shell/gtk/gtk_app_handle.hpp"

#include <fmt/format.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/pages.hpp"

namespace ks::shell::gtk {

void run_script(WebKitWebView* view, const std::string& script) {
  // Passes no callback, so the script's result and any error it raises are not reported back.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkAppHandle::check_open(std::string_view label) const {
  if (!registry_->loop_running.load()) return fail("event loop stopped");
  if (!registry_->is_open(label)) return fail(fmt::format("window {} not found", label));
  return {};
}

std::string GtkEventWindow::address() const {
  const char* uri = webkit_web_view_get_uri(window_.view);
  // A view that has not loaded anything has no address; that reads as an empty string.
  return uri != nullptr ? uri : "";
}

void GtkEventWindow::dispatch(const PageEvent& event) {
  run_script(window_.view, dispatch_event_script(event.name, event.payload_json));
}

Status GtkAppHandle::for_each_window(std::function<void(EventWindow&)> visit) {
  // Only the loop is checked here; an empty registry simply visits nothing.
  if (!registry_->loop_running.load()) return fail("event loop stopped");
  post_to_main_context([registry = registry_, visit = std::move(visit)] {
    for (PageWindow* window : registry->all()) {
      GtkEventWindow target(*window);
      visit(target);
    }
  });
  return {};
}

Status GtkAppHandle::eval(std::string_view label, std::string script) {
  if (auto open = check_open(label); !open) return open;
  post_to_main_context(
      [registry = registry_, label = std::string(label), script = std::move(script)] {
        if (PageWindow* window = registry->find(label)) run_script(window->view, script);
      });
  return {};
}

Status GtkAppHandle::navigate(std::string_view label, std::string url) {
  if (auto open = check_open(label); !open) return open;
  post_to_main_context([registry = registry_, label = std::string(label), url = std::move(url)] {
    if (PageWindow* window = registry->find(label))
      webkit_web_view_load_uri(window->view, url.c_str());
  });
  return {};
}

Status GtkAppHandle::close(std::string_view label) {
  if (auto open = check_open(label); !open) return open;
  post_to_main_context([registry = registry_, label = std::string(label)] {
    if (PageWindow* window = registry->find(label)) {
      // Marks the close as the program's own before destroying, so the destroy handler does not
      // report the window as lost.
      window->closed_by_program = true;
      gtk_widget_destroy(window->window);
    }
  });
  return {};
}

}  // namespace ks::shell::gtk

// The real shell and start-up with probe pages and test bodies, so that the system tests
// can drive the bridge from a page without changing the product's build.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "runtime/task.hpp"
#include "shell/events.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace ks::testing {
shell::AssetTable probe_pages();
}

namespace {

// Destroys the hidden window behind the program's back, as GTK does with a window whose X
// window another client destroyed (the hidden one has none, so no other client can).
void destroy_hidden_window() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (!gtk_widget_get_visible(window) && WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)))) {
      gtk_widget_destroy(window);
    }
  }
  g_list_free(toplevels);
}

ks::ipc::CommandTable probe_commands(ks::shell::Backend& backend) {
  using ks::shell::AppHandle;
  ks::ipc::CommandTable t;
  t.log = [](const std::string& message) { ks::log::info(ks::log::kMain, "{}", message); };
  t.write_extra_app_info = [](const std::string& name, const std::string& info) {
    ks::log::info(ks::log::kMain, "probe extra {} {}", name, info);
  };
  t.init = [&backend](const std::string&, const std::string&, const std::string&) -> std::string {
    if (std::getenv("PROBE_LOSE_TRACER") != nullptr) backend.post_to_main(destroy_hidden_window);
    const char* foreign = std::getenv("PROBE_FOREIGN_URL");
    nlohmann::json answer{{"foreign", foreign == nullptr ? "" : foreign},
                          {"quit", std::getenv("PROBE_QUIT") != nullptr}};
    return answer.dump();
  };
  t.install = [](ks::ipc::InstallPayload p, const AppHandle& app) {
    ks::shell::emit_install_state(*app, ks::shell::InstallState::Installing, p.name, 37.5, 9);
    (void)ks::shell::emit_result(*app, {true, "probe \"failure\""});
  };
  t.quit_app = [](const AppHandle& app) {
    (void)app->close(ks::shell::kMainWindow);
    ks::runtime::sleep_for(std::chrono::milliseconds(300));
    std::fflush(stdout);
    std::_Exit(0);
  };
  t.check_install_dir = [](const std::string& dir) { return dir == "/ok"; };
  t.post_state_to_tracer = [](ks::ipc::PostStatePayload p, const AppHandle& app) {
    (void)app->navigate(ks::shell::kTracerWindow, p.url);
  };
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  ks::shell::gtk::GtkBackend backend(ks::testing::probe_pages());
  return ks::app::app_main(backend, std::move(args), probe_commands(backend));
}

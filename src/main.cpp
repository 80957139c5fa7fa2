// The installer's entry: the product's pages and commands on the GTK shell.
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/pages.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  ks::shell::gtk::GtkBackend backend(ks::shell::frontend_assets());
  return ks::app::app_main(backend, std::move(args), ks::app::product_commands());
}

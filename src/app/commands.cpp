/*
 * Builds the dispatcher's command table by assigning each command's handler; quit_app goes through
 * a lambda that passes on only the app handle.
 */
#include "app/commands.hpp"

#include <string>

#include "app/install_command.hpp"
#include "app/page_commands.hpp"
#include "app/post_state_command.hpp"

namespace ks::app {
ipc::CommandTable product_commands() {
  ipc::CommandTable table;
  table.log = log_message;
  table.write_extra_app_info = write_extra_app_info;
  table.init = init;
  table.install = install;
  table.quit_app = [](const shell::AppHandle& app) { quit_app(app); };
  table.check_install_dir = check_install_dir;
  table.post_state_to_tracer = post_state_to_tracer;
  return table;
}

}  // namespace ks::app

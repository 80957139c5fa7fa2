#include "app/commands.hpp"

#include <stdexcept>
#include <string>

#include "app/shell_commands.hpp"
#include "report/post_state_command.hpp"

namespace ks::app {
namespace {

// Stands in for a body that this build does not have yet; the page sees the text.
[[noreturn]] void unavailable(const char* command) {
  throw std::runtime_error(std::string("command ") + command + " is not available in this build");
}

}  // namespace

ipc::CommandTable product_commands() {
  ipc::CommandTable table;
  table.log = log_message;
  table.write_extra_app_info = write_extra_app_info;
  table.init = init;
  table.install = [](ipc::InstallPayload, const shell::AppHandle&) { unavailable("install"); };
  table.quit_app = [](const shell::AppHandle& app) { quit_app(app); };
  table.check_install_dir = check_install_dir;
  table.post_state_to_tracer = [](ipc::PostStatePayload p, const shell::AppHandle& app) {
    post_state_to_tracer({.state = std::move(p.state),
                          .app_id = std::move(p.app_id),
                          .duration = p.duration,
                          .device_id = std::move(p.device_id),
                          .url = std::move(p.url),
                          .business = std::move(p.business),
                          .detail = std::move(p.detail)},
                         app);
  };
  return table;
}

}  // namespace ks::app

/*
 * Starts the program in a fixed order: process-wide setup, arguments and log level, the
 * single-instance claim, then logs, the backend, the page command dispatcher, the proxy and
 * window-loss handling, window setup and the run loop. A second start hands its working folder and
 * arguments to the running instance and returns 0. Any failed step before or during the run prints
 * to standard error and returns kFatalExitCode.
 */
#include "app/startup.hpp"

#include "app/process_end.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/webview_proxy.hpp"
#include "core/process_args.hpp"
#include "ipc/dispatcher.hpp"
#include "net/client_builder.hpp"
#include "platform/dpi_awareness.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/process_start.hpp"
#include "shell/app_config.hpp"

namespace ks::app {
namespace {

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// An unreadable working folder gives an empty string, so the hand-over still goes ahead.
std::string current_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Writes straight to standard error, since the claim can fail before the log is open.
int failed_start(const Error& error) {
  std::string text = fmt::format("error while running application: {}\n", error.message());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return kFatalExitCode;
}

Status open_log_outputs() {
  log::enable_stdout(true);
  auto file = shell::log_file_path();
  if (!file) return fail(file.error());
  return log::open_file(*file);
}

}  // namespace

void on_second_instance(const shell::Handover& handover) {
  write_stdout(shell::second_instance_line(shell::kAppConfig.product_name, handover));
}

int app_main(shell::Backend& backend, std::vector<std::string> args, ipc::CommandTable commands) {
  platform::keep_standard_streams_open();
  platform::ignore_broken_pipe_signal();
  // The result is kept and only reported once the log is open, as a warning rather than a failed
  // start.
  const auto file_limit = platform::raise_open_file_limit();
  write_stdout(shell::dpi_awareness_line(platform::declare_per_monitor_dpi_awareness()));

  set_process_args(args);
  log::set_level(shell::log_level_for(args));

  // The guard comes first so that a second start never touches the running one's log.
  auto claim = shell::claim_single_instance(
      shell::kAppConfig.identifier, shell::encode_handover(current_dir(), args),
      [&backend](shell::Handover handover) {
        // Posted so that on_second_instance runs on the main thread, whichever thread the guard
        // calls back on.
        backend.post_to_main([handover = std::move(handover)] { on_second_instance(handover); });
      });
  if (!claim) return failed_start(claim.error());
  if (std::holds_alternative<shell::HandedOver>(*claim)) return 0;

  if (auto logs = open_log_outputs(); !logs) return failed_start(logs.error());
  if (!file_limit) {
    log::warn(log::kMain, "failed to raise the open file limit: {}", file_limit.error().message());
  }
  if (auto ready = backend.init(); !ready) return failed_start(ready.error());

  auto dispatcher = std::make_shared<ipc::Dispatcher>(std::move(commands));
  // Each page call is given the current app handle and a Resolver that owns its settle callback;
  // the shared pointer keeps the dispatcher alive as long as the handler.
  backend.set_command_handler([dispatcher, &backend](shell::PageCall call) {
    dispatcher->dispatch_command({std::move(call.command), std::move(call.args),
                                  backend.app_handle(), ipc::Resolver(std::move(call.settle))});
  });

  backend.set_network_proxy(webview_proxy(net::proxy_from_environment()));
  backend.set_window_lost_handler([](const std::string& label) {
    fatal(fmt::format("window {} was destroyed without the program closing it", label));
  });
  if (auto setup = shell::setup_app(backend.windows()); !setup) return failed_start(setup.error());
  if (auto ran = backend.run(); !ran) return failed_start(ran.error());
  return 0;
}

}  // namespace ks::app

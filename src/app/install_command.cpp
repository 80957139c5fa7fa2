#include "app/install_command.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "install/install_flow.hpp"
#include "install/install_request.hpp"
#include "net/client_builder.hpp"
#include "report/bug_report_config.hpp"
#include "report/error_report.hpp"
#include "report/report_url.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "shell/app_config.hpp"
#include "shell/events.hpp"

namespace ks::app {
namespace {

std::atomic<bool> g_installing{false};

// The folder argument names the parent or the product folder itself: a folder that
// already ends with the product name is taken as it is.
std::string install_folder(const std::string& argument, const std::string& name) {
  if (argument.empty() || argument.ends_with(name)) return argument;
  return argument + static_cast<char>(std::filesystem::path::preferred_separator) + name;
}

install::InstallRequest make_request(ipc::InstallPayload args) {
  install::InstallRequest request{std::move(args.business),
                                  std::move(args.product),
                                  std::move(args.name),
                                  std::move(args.app_id),
                                  std::move(args.brand),
                                  std::move(args.feed_url),
                                  std::string(),
                                  args.create_shortcut};
  if (auto override_url = net::get_feed_url()) request.feed_url = std::move(*override_url);
  request.install_dir = install_folder(args.install_dir, request.name);
  return request;
}

// Uploads the log only when the configuration task has stored an address and is not
// storing one right now; the lock is held across the upload so the address stays put.
void report_failure(report::ReportUrl& report_url, const install::InstallRequest& request,
                    const std::string& version) {
  std::unique_lock lock(report_url.mutex, std::try_to_lock);
  if (!lock.owns_lock() || report_url.address.empty()) return;
  log::info(log::kMain, "report error to {}", report_url.address);
  (void)report::upload_error_report(report_url.address, request.app_id, request.name, version);
}

}  // namespace

std::string install_folder_for(const std::string& argument, const std::string& name) {
  return install_folder(argument, name);
}

void install(ipc::InstallPayload args, const shell::AppHandle& app) {
  if (g_installing.exchange(true)) return;

  const std::string version(shell::kAppConfig.version);
  auto report_url = report::make_report_url();
  runtime::spawn([app_id = args.app_id, version, report_url] {
    report::load_report_url(app_id, version, report_url);
  });

  const install::InstallRequest request = make_request(std::move(args));
  log::info(log::kMain, "install {}/{}/{}, name: {}, {}, feed {}", request.business,
            request.product, request.brand, request.name, request.app_id, request.feed_url);

  auto outcome = install::install_app(request, app);
  if (outcome) {
    (void)shell::emit_result(*app, {false, std::nullopt});
  } else {
    log::error(log::kMain, "failed to install app: {}", outcome.error().message());
    report_failure(*report_url, request, version);
    (void)shell::emit_result(*app, {true, outcome.error().message()});
  }
  g_installing.store(false);
}

}  // namespace ks::app

/*
 * Handles the page's Install command: it lets one request through at a time, starts loading the
 * report address on a background task, builds the request with the feed and folder overrides
 * applied, runs the install with progress sent to the shell, and emits the result, sending a
 * failure report first when the install failed.
 */
#include "app/install_command.hpp"

#include <atomic>
#include <memory>
#include <string>

#include "app/failure_report.hpp"
#include "app/feed_url_override.hpp"
#include "app/install_folder.hpp"
#include "app/shell_progress.hpp"
#include "install/install.hpp"
#include "report/report.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "shell/app_config.hpp"
#include "shell/events.hpp"
#include "url/masking.hpp"

namespace ks::app {
namespace {

std::atomic<bool> g_installing{false};

// Claims the one install slot in a single atomic step and gives it back however the
// request ends, an exception included: a slot left taken would drop every later
// Install and Retry without a word.
class InstallSlot {
 public:
  // exchange(true) returns the old value, so only a caller that found false claims the slot; e.g.
  // a second Install while one runs finds true and claims nothing.
  explicit InstallSlot(std::atomic<bool>& taken) : taken_(taken), claimed_(!taken.exchange(true)) {}
  ~InstallSlot() {
    // Only the claimer clears the flag, so a refused request cannot free a running install's slot.
    if (claimed_) taken_.store(false);
  }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;

  bool claimed() const { return claimed_; }

 private:
  std::atomic<bool>& taken_;
  bool claimed_;
};

install::InstallRequest make_request(ipc::InstallPayload args) {
  install::InstallRequest request{
      .business = std::move(args.business),
      .product = std::move(args.product),
      .name = std::move(args.name),
      .app_id = std::move(args.app_id),
      .brand = std::move(args.brand),
      .feed_url = std::move(args.feed_url),
      .install_dir = {},
      .create_shortcut = args.create_shortcut,
  };
  // A FEED_URL or --feed-url override replaces the page's feed address.
  if (auto override_url = feed_url_override()) request.feed_url = std::move(*override_url);
  request.install_dir = install_folder(args.install_dir, request.name);
  return request;
}

}  // namespace

void install(ipc::InstallPayload args, const shell::AppHandle& app) {
  const InstallSlot slot(g_installing);
  if (!slot.claimed()) return;

  const std::string version(shell::kAppConfig.version);
  auto report_url = report::make_report_url();
  // The address loads while the install runs; report_failure does not wait for it.
  runtime::spawn([app_id = args.app_id, version, report_url] {
    report::load_report_url(app_id, version, report_url);
  });

  const install::InstallRequest request = make_request(std::move(args));
  log::info(log::kMain, "install {}/{}/{}, name: {}, {}, feed {}", request.business,
            request.product, request.brand, request.name, request.app_id,
            url::without_password(request.feed_url));

  auto outcome = install::install_app(request, std::make_shared<ShellProgress>(app));
  if (outcome) {
    (void)shell::emit_result(*app, {false, std::nullopt});
  } else {
    log::error(log::kMain, "failed to install app: {}", outcome.error().message());
    // The report is attempted before the failure result goes to the page.
    report_failure(*report_url, request.app_id, request.name, version);
    (void)shell::emit_result(*app, {true, outcome.error().message()});
  }
}

}  // namespace ks::app

#include "app/page_commands.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/process_end.hpp"
#include "core/process_args.hpp"
#include "core/quoting.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "services/install_dir.hpp"
#include "services/machine_id.hpp"
#include "services/system_info.hpp"
#include "services/user_data.hpp"
#include "url/masking.hpp"

namespace ks::app {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kNeededInstallSpace = 524'288'000;
constexpr auto kQuitGrace = std::chrono::milliseconds(1500);

// Texts that came from outside (arguments, files) may not be UTF-8; they go out with
// U+FFFD in place of the broken bytes instead of making the write fail.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The value as the log line shows it: still JSON once the log has kept the line one line.
std::string compact_for_log(const Json& value) {
  return log::json_in_line(compact(value));
}

}  // namespace

std::string init(const std::string& name, const std::string& company,
                 const std::string& /*app_id*/) {
  Json result = Json::object();
  result["systemInfo"] = services::system_info();
  result["installDir"] = services::default_install_dir(name, company);
  result["deviceId"] = services::get_machine_id();
  Json env = Json::object();
  const std::string trace_url =
      platform::env_value("TRACE_URL", platform::EnvRule::Text).value_or("");
  env["traceURL"] = trace_url;
  result["env"] = env;
  Json logged_env = env;
  logged_env["traceURL"] = url::without_password(trace_url);

  const std::vector<std::string> args = process_args();
  std::vector<std::string> readable;
  for (const auto& arg : args) {
    readable.push_back(url::argument_without_password(platform::to_lossy_utf8(arg)));
  }
  log::info(log::kMain, "args: {}", quote_list(readable));
  const std::optional<std::string> source = option_value(args, "--source");
  if (source) result["source"] = *source;
  log::info(log::kMain, "start init installer app, {}, {}",
            source ? compact_for_log(Json(url::without_password(*source))) : "null",
            compact_for_log(logged_env));
  return compact(result);
}

bool check_install_dir(const std::string& install_dir) {
  if (!services::check_disk_space(install_dir, kNeededInstallSpace)) return false;
  return services::is_dir_writable(install_dir);
}

// The folder is made by the install flow; when it is missing nothing is written.
void write_extra_app_info(const std::string& name, const std::string& info) {
  if (info.empty()) return;
  log::info(log::kMain, "write_extra_app_info {}", info);
  const auto folder = services::get_login_user_appdata(name);
  if (!folder) return;
  // The page's extra information is a convenience: a failed write changes nothing.
  (void)platform::write_file(*folder / "app-extra-info.json", info);
}

void log_message(const std::string& message) {
  log::info(log::kMain, "{}", message);
}

void quit_app(const shell::AppHandle& app) {
  log::info(log::kMain, "quit app");
  if (!app) fatal("quit app: no application handle");
  if (auto closed = app->close(shell::kMainWindow); !closed) {
    fatal("quit app: cannot close window main: " + closed.error().message());
  }
  // Lets the page's last report and the tracking window finish before the end.
  runtime::sleep_for(kQuitGrace);
  end_process(0);
}

}  // namespace ks::app

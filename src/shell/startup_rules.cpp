/*
 * Works out the folders, log level and DPI message that start-up needs, and builds the two webview
 * windows. process_env is the default EnvReader, so the folder rules read the real environment
 * unless a test passes its own reader. webview_data_dir chooses the single data folder, and
 * setup_app gives that folder to both windows, building the hidden tracer window before the main
 * one.
 */
#include "shell/startup_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/quoting.hpp"
#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "runtime/log.hpp"
#include "shell/app_config.hpp"
#include "shell/shell.hpp"

namespace ks::shell {

std::optional<std::string> process_env(std::string_view name) {
  return platform::env_value(name, platform::EnvRule::AnyValue);
}

Result<std::filesystem::path> log_file_path() {
  auto roaming = platform::known_folders().roaming_app_data;
  if (!roaming) return fail("could not find the roaming application data folder");
  // With a roaming folder R, the result is R/<identifier>/logs/<product name>.log.
  return *roaming / kAppConfig.identifier / "logs" /
         (std::string(kAppConfig.product_name) + ".log");
}

Result<std::filesystem::path> webview_data_dir(const EnvReader& env) {
  // Any set ProgramData wins, even an empty one, and it is not checked for UTF-8; an empty value
  // gives just the identifier, which is a relative path.
  if (auto program_data = env("ProgramData")) {
    auto dir = std::filesystem::path(*program_data) / kAppConfig.identifier;
    log::info(log::kMain, "webview use ProgramData dir, {}", quote_text(dir.string()));
    return dir;
  }
  auto appdata = env("APPDATA");
  if (!appdata) return fail("environment variable not found");
  if (!platform::is_valid_utf8(*appdata)) return fail("environment variable was not valid unicode");
  auto dir = std::filesystem::path(*appdata) / kAppConfig.identifier;
  log::info(log::kMain, "webview use appdata dir from env, {}", quote_text(dir.string()));
  return dir;
}

std::string dpi_awareness_line(std::uint32_t result) {
  // Zero counts as success; any other value is printed in upper-case hex, so 255 gives "0xFF".
  if (result == 0) return "SetProcessDpiAwareness to PROCESS_PER_MONITOR_DPI_AWARE succeeded\n";
  return fmt::format("SetProcessDpiAwareness Failed with HRESULT: 0x{:X}\n", result);
}

log::Level log_level_for(const std::vector<std::string>& args) {
  // Only an exact match counts: "--DEBUG" or "--debug=1" leaves the level at Info.
  return std::ranges::find(args, "--debug") != args.end() ? log::Level::Debug : log::Level::Info;
}

Status setup_app(WindowHost& host, const EnvReader& env) {
  auto data_dir = webview_data_dir(env);
  if (!data_dir) return fail(data_dir.error());
  std::error_code ec;
  // The error_code overloads keep both calls from throwing; an error left in `ec` is ignored.
  if (!std::filesystem::exists(*data_dir, ec)) {
    // A folder that cannot be made is left for the webview to report.
    std::filesystem::create_directories(*data_dir, ec);
  }
  WindowOptions tracer{.label = std::string(kTracerWindow),
                       .page = std::string(kTracerPage),
                       .visible = false,
                       .data_dir = *data_dir};
  // If the tracer window fails, the main window is never built and the tracer's failure is
  // returned.
  if (auto built = host.build_window(tracer); !built) return built;

  WindowOptions main{
      .label = std::string(kMainWindow),
      .page = std::string(kMainPage),
      .title = std::string(kAppConfig.product_name),
      .centered = true,
      .inner_width = kMainWidth,
      .inner_height = kMainHeight,
      .resizable = false,
      .decorations = false,
      .visible = true,
      .accepts_commands = true,
      .data_dir = *data_dir,
  };
  // The main window's status is the result of the whole setup.
  return host.build_window(main);
}

}  // namespace ks::shell

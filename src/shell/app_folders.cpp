/*
 * Works out where the shell keeps its files: the log file under the platform's roaming folder, and
 * the webview data folder from environment variables. The environment is read through an
 * EnvReader, so tests can replace process_env.
 */
#include "shell/app_folders.hpp"

#include <cstdlib>

#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "runtime/log.hpp"
#include "shell/app_config.hpp"
#include "shell/text_quote.hpp"

namespace ks::shell {

std::optional<std::string> process_env(std::string_view name) {
  // The value is copied at once, because the text getenv points to may be overwritten by later
  // changes to the environment.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> log_file_path() {
  auto roaming = platform::known_folders().roaming_app_data;
  if (!roaming) return fail("could not find the roaming application data folder");
  return *roaming / kAppConfig.identifier / "logs" /
         (std::string(kAppConfig.product_name) + ".log");
}

Result<std::filesystem::path> webview_data_dir(const EnvReader& env) {
  if (auto program_data = env("ProgramData")) {
    auto dir = std::filesystem::path(*program_data) / kAppConfig.identifier;
    log::info(log::kMain, "webview use ProgramData dir, {}", quote_text(dir.string()));
    return dir;
  }
  auto appdata = env("APPDATA");
  if (!appdata) return fail("environment variable not found");
  // Only APPDATA is checked for UTF-8; a ProgramData value is taken as it stands.
  if (!platform::is_valid_utf8(*appdata)) return fail("environment variable was not valid unicode");
  auto dir = std::filesystem::path(*appdata) / kAppConfig.identifier;
  log::info(log::kMain, "webview use appdata dir from env, {}", quote_text(dir.string()));
  return dir;
}

}  // namespace ks::shell

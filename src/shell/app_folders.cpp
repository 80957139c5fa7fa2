#include "shell/app_folders.hpp"

#include <cstdlib>

#include "runtime/log.hpp"
#include "shell/app_config.hpp"
#include "shell/text_quote.hpp"

namespace ks::shell {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> roaming_app_data_dir(const EnvReader& env) {
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty()) return *appdata;
  if (auto config = env("XDG_CONFIG_HOME"); config && !config->empty()) return *config;
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".config";
  }
  return fail("could not find the roaming application data folder");
}

Result<std::filesystem::path> log_file_path(const EnvReader& env) {
  auto roaming = roaming_app_data_dir(env);
  if (!roaming) return roaming;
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
  auto dir = std::filesystem::path(*appdata) / kAppConfig.identifier;
  log::info(log::kMain, "webview use appdata dir from env, {}", quote_text(dir.string()));
  return dir;
}

}  // namespace ks::shell

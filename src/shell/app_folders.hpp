#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::shell {

// Reads one environment variable; tests pass their own.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_env(std::string_view name);

// The roaming application-data folder: `APPDATA` when set, else `$XDG_CONFIG_HOME`, else
// `$HOME/.config`. Fails when none of them gives a folder.
Result<std::filesystem::path> roaming_app_data_dir(const EnvReader& env = process_env);

// <roaming>/<identifier>/logs/<product name>.log
Result<std::filesystem::path> log_file_path(const EnvReader& env = process_env);

// The folder both webviews keep their data in: `ProgramData` (any value, even empty)
// joined with the identifier, else `APPDATA` joined with it. Logs which one it took.
Result<std::filesystem::path> webview_data_dir(const EnvReader& env = process_env);

}  // namespace ks::shell

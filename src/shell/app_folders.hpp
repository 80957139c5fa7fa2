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

// <roaming>/<identifier>/logs/<product name>.log, the roaming folder being the platform's
// known folder, the one the error report reads the log back from. Fails when there is no
// roaming folder.
Result<std::filesystem::path> log_file_path();

// The folder both webviews keep their data in: `ProgramData` (any value, even empty)
// joined with the identifier, else `APPDATA` joined with it. Logs which one it took; fails
// when `APPDATA` is needed and is unset or not UTF-8.
Result<std::filesystem::path> webview_data_dir(const EnvReader& env = process_env);

}  // namespace ks::shell

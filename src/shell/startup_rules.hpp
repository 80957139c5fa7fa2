#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "runtime/log.hpp"
#include "shell/backend.hpp"

// What start-up asks of the shell before the loop runs: where the log and the webviews'
// data go, the DPI line, the log level and the setup hook that builds the windows.
namespace ks::shell {

// ---- The program's folders ----

// Reads one environment variable; tests pass their own.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
// The process's environment as the folder rules read it: every value that is set, as it
// stands (`platform::EnvRule::AnyValue`), since they judge an empty or non-UTF-8 one
// themselves.
std::optional<std::string> process_env(std::string_view name);

// <roaming>/<identifier>/logs/<product name>.log, the roaming folder being the platform's
// known folder, the one the error report reads the log back from. Fails when there is no
// roaming folder.
Result<std::filesystem::path> log_file_path();

// The folder both webviews keep their data in: `ProgramData` (any value, even empty)
// joined with the identifier, else `APPDATA` joined with it. Logs which one it took; fails
// when `APPDATA` is needed and is unset or not UTF-8.
Result<std::filesystem::path> webview_data_dir(const EnvReader& env = process_env);

// ---- The start-up steps ----

// The line written first on standard output about the DPI declaration's result.
std::string dpi_awareness_line(std::uint32_t result);

// Debug when an argument is exactly "--debug", else Info.
log::Level log_level_for(const std::vector<std::string>& args);

// The setup hook: the hidden TRACER_WINDOW, then the window `main`, both on one webview
// data folder (created when missing).
Status setup_app(WindowHost& host, const EnvReader& env = process_env);

}  // namespace ks::shell

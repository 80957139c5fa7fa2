#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "runtime/log.hpp"
#include "shell/app_folders.hpp"
#include "shell/window_host.hpp"

namespace ks::shell {

// The line written first on standard output about the DPI declaration's result.
std::string dpi_awareness_line(std::uint32_t result);

// Debug when an argument is exactly "--debug", else Info.
log::Level log_level_for(const std::vector<std::string>& args);

// The setup hook: the hidden TRACER_WINDOW, then the window `main`, both on one webview
// data folder (created when missing).
Status setup_app(WindowHost& host, const EnvReader& env = process_env);

}  // namespace ks::shell

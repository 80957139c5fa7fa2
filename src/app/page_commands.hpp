#pragma once

#include <string>

#include "shell/shell.hpp"

namespace ks::app {

// Bodies of the page's small commands. `init` answers a compact JSON text.
std::string init(const std::string& name, const std::string& company, const std::string& app_id);
bool check_install_dir(const std::string& install_dir);
void write_extra_app_info(const std::string& name, const std::string& info);
void log_message(const std::string& message);
// Closes `main`, waits 1.5 s and ends the process with exit code 0.
[[noreturn]] void quit_app(const shell::AppHandle& app);

}  // namespace ks::app

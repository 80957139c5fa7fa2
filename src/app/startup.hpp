#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "ipc/commands.hpp"
#include "runtime/log.hpp"
#include "shell/app_folders.hpp"
#include "shell/backend.hpp"
#include "shell/single_instance.hpp"

namespace ks::app {

// The line written first on standard output about the DPI declaration's result.
std::string dpi_awareness_line(std::uint32_t result);

// Debug when an argument is exactly "--debug", else Info.
log::Level log_level_for(const std::vector<std::string>& args);

// Creates the hidden TRACER_WINDOW and the window `main`, both on one webview data folder.
Status setup_app(shell::WindowHost& host, const shell::EnvReader& env = shell::process_env);

// Called on the main thread when another start hands over: prints one line.
void on_second_instance(const shell::Handover& handover);

// The program: returns the exit status (0 after a hand-over, 101 for a fatal start-up
// failure); while the program runs it does not return.
int app_main(shell::Backend& backend, std::vector<std::string> args, ipc::CommandTable commands);

}  // namespace ks::app

#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "ipc/dispatcher.hpp"
#include "runtime/log.hpp"
#include "shell/backend.hpp"
#include "shell/single_instance.hpp"
#include "shell/startup_rules.hpp"

namespace ks::app {

// Called on the main thread when another start hands over: prints one line.
void on_second_instance(const shell::Handover& handover);

// The program: returns the exit status (0 after a hand-over, 101 for a fatal start-up
// failure); while the program runs it does not return.
int app_main(shell::Backend& backend, std::vector<std::string> args, ipc::CommandTable commands);

}  // namespace ks::app

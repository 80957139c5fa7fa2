#pragma once

#include "ipc/dispatcher.hpp"
#include "shell/shell.hpp"

namespace ks::app {

// Runs one installation at a time and ends it with install_finished.
void install(ipc::InstallPayload args, const shell::AppHandle& app);

}  // namespace ks::app

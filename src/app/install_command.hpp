#pragma once

#include <string>

#include "ipc/commands.hpp"
#include "shell/shell.hpp"

namespace ks::app {

// The install folder made of the page's folder argument and the product name.
std::string install_folder_for(const std::string& argument, const std::string& name);

// Runs one installation at a time and ends it with install_finished.
void install(ipc::InstallPayload args, const shell::AppHandle& app);

}  // namespace ks::app

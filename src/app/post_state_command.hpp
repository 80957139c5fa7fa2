#pragma once

#include "ipc/dispatcher.hpp"
#include "shell/shell.hpp"

namespace ks::app {

using PostStateArgs = ipc::PostStatePayload;

// Sends one statistics record and then loads the tracking page into TRACER_WINDOW.
void post_state_to_tracer(const PostStateArgs& args, const shell::AppHandle& app);

}  // namespace ks::app

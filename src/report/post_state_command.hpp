#pragma once

#include <cstdint>
#include <string>

#include "shell/shell.hpp"

namespace ks::app {

struct PostStateArgs {
  std::string state;
  std::string app_id;
  std::uint32_t duration = 0;
  std::string device_id;
  std::string url;
  std::string business;
  std::string detail;
};

// Sends one statistics record and then loads the tracking page into TRACER_WINDOW.
void post_state_to_tracer(const PostStateArgs& args, const shell::AppHandle& app);

}  // namespace ks::app

#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/shell.hpp"

namespace ks::ipc {

// Arguments of `install`, in the order the page's keys are read.
struct InstallPayload {
  std::string name;
  std::string app_id;
  std::string feed_url;
  std::string business;
  std::string product;
  std::string brand;
  std::string install_dir;
  bool create_shortcut = false;
};

// Arguments of `post_state_to_tracer`, in the order the page's keys are read.
struct PostStatePayload {
  std::string state;
  std::string app_id;
  std::uint32_t duration = 0;
  std::string device_id;
  std::string url;
  std::string business;
  std::string detail;
};

// The bodies behind the seven command names. The dispatcher knows only these
// signatures, so that it does not depend on the modules that implement them.
struct CommandTable {
  std::function<void(const std::string& message)> log;
  std::function<void(const std::string& name, const std::string& info)> write_extra_app_info;
  std::function<std::string(const std::string& name, const std::string& company,
                            const std::string& app_id)>
      init;
  std::function<void(InstallPayload, const shell::AppHandle&)> install;
  std::function<void(const shell::AppHandle&)> quit_app;
  std::function<bool(const std::string& install_dir)> check_install_dir;
  std::function<void(PostStatePayload, const shell::AppHandle&)> post_state_to_tracer;
};

}  // namespace ks::ipc

#pragma once

#include <string>

#include "shell/shell.hpp"

namespace ks::app {

struct InstallArgs {
  std::string name;
  std::string app_id;
  std::string feed_url;
  std::string business;
  std::string product;
  std::string brand;
  std::string install_dir;
  bool create_shortcut = false;
};

// Runs one installation at a time and ends it with install_finished.
void install(InstallArgs args, const shell::AppHandle& app);

}  // namespace ks::app

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace ks::shell {

// How the setup hook wants one window built. Unset options keep the toolkit's default.
struct WindowOptions {
  std::string label;
  std::string page;  // key of the embedded page table without the leading "/"
  std::optional<std::string> title;
  bool centered = false;
  std::optional<int> inner_width;
  std::optional<int> inner_height;
  bool resizable = true;
  bool decorations = true;
  bool file_drop = true;
  bool visible = true;
  // Only a window that accepts commands gets the command channel at all.
  bool accepts_commands = false;
  std::filesystem::path data_dir;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual Status build_window(const WindowOptions& options) = 0;
};

}  // namespace ks::shell

#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "shell/network_proxy.hpp"
#include "shell/shell.hpp"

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

// One command call of a page. `settle` may be called from any thread; the backend
// carries the answer (or the rejection text) back to the page that asked.
struct PageCall {
  std::string command;
  nlohmann::json args;
  std::function<void(Result<nlohmann::json>)> settle;
};

using CommandHandler = std::function<void(PageCall call)>;

// Told, on the main thread, the label of a window that was destroyed although the program
// never asked to close it (another X client destroyed it, say). The program cannot go on
// without a window the setup hook built.
using WindowLostHandler = std::function<void(const std::string& label)>;

// The window toolkit the program runs on. Start-up drives it in this order: init,
// set_command_handler, set_network_proxy, set_window_lost_handler, building windows, run.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual Status init() = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Applies to every webview built after the call.
  virtual void set_network_proxy(NetworkProxy proxy) = 0;
  // A window closed through the application handle is no loss.
  virtual void set_window_lost_handler(WindowLostHandler handler) = 0;
  virtual WindowHost& windows() = 0;
  // The application handle given to command bodies.
  virtual AppHandle app_handle() = 0;
  // Runs `work` on the main thread; from a worker it returns without waiting.
  virtual void post_to_main(std::function<void()> work) = 0;
  // The event loop; returns only when the loop ends.
  virtual Status run() = 0;
};

}  // namespace ks::shell

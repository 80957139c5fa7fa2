#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/error.hpp"
#include "shell/shell.hpp"
#include "shell/window_host.hpp"

namespace ks::shell {

// One command call of a page. `settle` may be called from any thread; the backend
// carries the answer (or the rejection text) back to the page that asked.
struct PageCall {
  std::string command;
  nlohmann::json args;
  std::function<void(Result<nlohmann::json>)> settle;
};

using CommandHandler = std::function<void(PageCall call)>;

// The window toolkit the program runs on. Start-up drives it in this order: init,
// set_command_handler, building windows, run.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual Status init() = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual WindowHost& windows() = 0;
  // The application handle given to command bodies.
  virtual AppHandle app_handle() = 0;
  // Runs `work` on the main thread; from a worker it returns without waiting.
  virtual void post_to_main(std::function<void()> work) = 0;
  // The event loop; returns only when the loop ends.
  virtual Status run() = 0;
};

}  // namespace ks::shell

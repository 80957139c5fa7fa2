#pragma once

#include <functional>
#include <memory>

#include "ipc/call.hpp"
#include "ipc/commands.hpp"

namespace ks::ipc {

// Runs the body of an asynchronous command; tests may run it inline or on a thread
// they control. The default starts a task of the runtime.
using TaskStarter = std::function<void(std::function<void()>)>;

// Routes page calls to the command table. Called on the main thread; `log` and
// `write_extra_app_info` run there at once, the other five commands on tasks that
// settle the call when their body returns (`quit_app` never returns, so it never
// settles).
class Dispatcher {
 public:
  explicit Dispatcher(CommandTable table, TaskStarter start_task = {});

  void dispatch_command(Call call) const;

 private:
  std::shared_ptr<const CommandTable> table_;
  TaskStarter start_task_;
};

}  // namespace ks::ipc

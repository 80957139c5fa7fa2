#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/error.hpp"
#include "shell/shell.hpp"

namespace ks::ipc {

// Settles one page promise, once: later attempts are ignored. Copies share the
// settled flag, so a task and the dispatcher may both hold one.
class Resolver {
 public:
  using Settle = std::function<void(Result<nlohmann::json>)>;

  Resolver() = default;
  explicit Resolver(Settle settle) : state_(std::make_shared<State>(std::move(settle))) {}

  void resolve(nlohmann::json answer) const { settle(std::move(answer)); }
  void reject(std::string text) const { settle(fail(std::move(text))); }
  void settle(Result<nlohmann::json> outcome) const {
    if (!state_ || state_->settled.exchange(true)) return;
    state_->settle(std::move(outcome));
  }

 private:
  struct State {
    explicit State(Settle fn) : settle(std::move(fn)) {}
    Settle settle;
    std::atomic<bool> settled{false};
  };
  std::shared_ptr<State> state_;
};

// One call of the page, as the shell hands it over.
struct Call {
  std::string command;
  nlohmann::json args;
  shell::AppHandle app;
  Resolver resolver;
};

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

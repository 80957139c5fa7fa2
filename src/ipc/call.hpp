#pragma once

#include <atomic>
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

}  // namespace ks::ipc

#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace ks::testing {

// Records every request made of the shell, in order, so tests can check the events a
// page would have seen without a display.
class RecordingShell : public shell::Shell {
 public:
  struct Call {
    std::string kind;    // "emit", "eval", "navigate" or "close"
    std::string target;  // event name or window label
    std::string payload;
  };

  Status emit_all(std::string_view event, std::string payload) override {
    return record("emit", event, std::move(payload));
  }
  Status eval(std::string_view label, std::string script) override {
    return record("eval", label, std::move(script));
  }
  Status navigate(std::string_view label, std::string url) override {
    return record("navigate", label, std::move(url));
  }
  Status close(std::string_view label) override { return record("close", label, {}); }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Payloads of the events of one name, in the order they were emitted.
  std::vector<std::string> events(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& call : calls_) {
      if (call.kind == "emit" && call.target == name) out.push_back(call.payload);
    }
    return out;
  }
  // Makes every later request fail, as a shell whose loop has stopped would.
  void fail_from_now(bool on = true) {
    std::lock_guard lock(mutex_);
    failing_ = on;
  }

 private:
  Status record(std::string kind, std::string_view target, std::string payload) {
    std::lock_guard lock(mutex_);
    if (failing_) return fail("event loop stopped");
    calls_.push_back({std::move(kind), std::string(target), std::move(payload)});
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  bool failing_ = false;
};

}  // namespace ks::testing

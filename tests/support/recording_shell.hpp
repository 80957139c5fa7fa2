#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/pages.hpp"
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
    std::string window;  // the receiving window of an "emit"
  };

  Status eval(std::string_view label, std::string script) override {
    return record("eval", label, std::move(script));
  }
  Status navigate(std::string_view label, std::string url) override {
    return record("navigate", label, std::move(url));
  }
  Status close(std::string_view label) override { return record("close", label, {}); }

  // The windows events are delivered to, by label and address; by default the main
  // window on one of the program's own pages.
  void set_windows(std::vector<std::pair<std::string, std::string>> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }

  // Every event a window received, as "emit" calls; `window` names the receiver.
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

 protected:
  Status for_each_window(std::function<void(shell::EventWindow&)> visit) override {
    std::vector<std::pair<std::string, std::string>> windows;
    {
      std::lock_guard lock(mutex_);
      if (failing_) return fail("event loop stopped");
      windows = windows_;
    }
    for (const auto& [label, address] : windows) {
      RecordedWindow window(*this, label, address);
      visit(window);
    }
    return {};
  }

 private:
  class RecordedWindow final : public shell::EventWindow {
   public:
    RecordedWindow(RecordingShell& shell, std::string label, std::string address)
        : shell_(shell), label_(std::move(label)), address_(std::move(address)) {}
    std::string address() const override { return address_; }
    void dispatch(const shell::PageEvent& event) override {
      std::lock_guard lock(shell_.mutex_);
      shell_.calls_.push_back({"emit", event.name, event.payload_json, label_});
    }

   private:
    RecordingShell& shell_;
    std::string label_;
    std::string address_;
  };

  Status record(std::string kind, std::string_view target, std::string payload) {
    std::lock_guard lock(mutex_);
    if (failing_) return fail("event loop stopped");
    calls_.push_back({std::move(kind), std::string(target), std::move(payload)});
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  bool failing_ = false;
  std::vector<std::pair<std::string, std::string>> windows_ = {
      {std::string(shell::kMainWindow), shell::own_page_uri("index.html")}};
};

}  // namespace ks::testing

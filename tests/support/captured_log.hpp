#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.hpp"

namespace ks::testing {

// Collects the records written while it lives, so that a test can compare the exact log
// of an operation. It can keep to one target, and can lower the level to Debug for its
// life so that debug records are seen too.
class CapturedLog {
 public:
  struct Options {
    std::optional<std::string_view> target;  // only records of this target, when set
    bool debug = false;                      // the level is Debug while the capture lives
  };
  struct Entry {
    std::string target;
    log::Level level;
    std::string message;
  };

  CapturedLog() : CapturedLog(Options{}) {}
  explicit CapturedLog(Options options)
      : target_(options.target ? std::optional<std::string>(*options.target) : std::nullopt),
        previous_level_(options.debug ? std::optional<log::Level>(log::level()) : std::nullopt),
        observer_([this](const log::Record& record) {
          if (target_ && record.target != *target_) return;
          std::lock_guard lock(mutex_);
          entries_.push_back(
              {std::string(record.target), record.level, std::string(record.message)});
        }) {
    if (previous_level_) log::set_level(log::Level::Debug);
  }
  ~CapturedLog() {
    if (previous_level_) log::set_level(*previous_level_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  // Forgets what was captured so far, for a test that runs several cases in turn.
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  // "TARGET|LEVEL|message" for each record.
  std::vector<std::string> lines() const {
    return format([](const Entry& e) {
      return e.target + "|" + std::string(log::level_name(e.level)) + "|" + e.message;
    });
  }
  // "LEVEL message" for each record.
  std::vector<std::string> leveled() const {
    return format(
        [](const Entry& e) { return std::string(log::level_name(e.level)) + " " + e.message; });
  }
  // "LEVEL target: message" for each record.
  std::vector<std::string> leveled_with_target() const {
    return format([](const Entry& e) {
      return std::string(log::level_name(e.level)) + " " + e.target + ": " + e.message;
    });
  }
  std::vector<std::string> messages() const {
    return format([](const Entry& e) { return e.message; });
  }
  // Messages that start with `prefix`, in order.
  std::vector<std::string> messages_starting_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& message : messages()) {
      if (message.starts_with(prefix)) out.push_back(std::move(message));
    }
    return out;
  }

 private:
  template <class Formatter>
  std::vector<std::string> format(Formatter formatter) const {
    std::vector<std::string> out;
    for (const auto& entry : entries()) out.push_back(formatter(entry));
    return out;
  }

  std::optional<std::string> target_;
  std::optional<log::Level> previous_level_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  log::Observer observer_;
};

}  // namespace ks::testing

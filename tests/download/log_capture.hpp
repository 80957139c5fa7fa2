/*
 * Registers a log observer on construction that keeps the level and message of each record whose
 * target matches, appending under a mutex because records may arrive from other threads.
 * Construction sets the global level to Debug and destruction sets it to Info, whatever it was
 * before.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.hpp"

namespace ks::download {

// Collects the log records of one target at every level while it lives.
class LogCapture {
 public:
  struct Line {
    log::Level level;
    std::string message;
    friend bool operator==(const Line&, const Line&) = default;
  };

  explicit LogCapture(std::string_view target)
      : target_(target), observer_([this](const log::Record& record) {
          if (record.target != target_) return;
          std::lock_guard lock(mutex_);
          lines_.push_back({record.level, std::string(record.message)});
        }) {
    log::set_level(log::Level::Debug);
  }
  ~LogCapture() { log::set_level(log::Level::Info); }

  // Returns a copy taken under the lock, so callers can read while records keep arriving.
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Messages that start with `prefix`, in order.
  std::vector<std::string> starting_with(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      if (line.message.starts_with(prefix)) out.push_back(line.message);
    }
    return out;
  }

 private:
  std::string target_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  // Declared last, so it is built after target_, mutex_ and lines_, which its callback uses, and
  // destroyed before them.
  log::Observer observer_;
};

}  // namespace ks::download

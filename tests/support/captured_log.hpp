#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.hpp"

namespace ks::testing {

// Collects the records written while it lives, as "TARGET|LEVEL|message" lines, so that a
// test can compare the exact log of an operation.
class CapturedLog {
 public:
  CapturedLog()
      : observer_([this](const log::Record& record) {
          std::lock_guard lock(mutex_);
          lines_.push_back(std::string(record.target) + "|" +
                           std::string(log::level_name(record.level)) + "|" +
                           std::string(record.message));
        }) {}

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  log::Observer observer_;
};

}  // namespace ks::testing

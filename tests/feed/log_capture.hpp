#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.hpp"

namespace ks::feed::testing {

// The messages of one log target, in order, while the capture lives.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target = log::kParser)
      : observer_([this, target](const log::Record& record) {
          if (record.target != target) return;
          std::lock_guard lock(mutex_);
          lines_.emplace_back(record.message);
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

}  // namespace ks::feed::testing

#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/records.hpp"
#include "runtime/channel.hpp"
#include "shell/shell.hpp"

namespace ks::download {

// The latest byte count of each role. A new transfer of a role starts again from zero,
// so its count replaces the old one instead of adding to it.
class ProgressTally {
 public:
  explicit ProgressTally(std::uint64_t total) : total_(total) {}

  // Stores the count and returns the sum over all roles, capped at the total.
  std::uint64_t record(const std::string& role, std::uint64_t bytes);

  std::uint64_t total() const { return total_; }

 private:
  std::unordered_map<std::string, std::uint64_t> latest_;
  std::uint64_t total_;
};

// Percentage of `done` in `total`: quotient first, then times 100, so 29 of 100 gives
// 28.999999999999996. A total of 0 gives NaN, which the page receives as null.
double progress_percent(std::uint64_t done, std::uint64_t total);

// Emits one Downloading event per message until every sender is gone.
void aggregate_progress(shell::AppHandle app, runtime::Receiver<DownloadProgress> receiver,
                        std::uint64_t total);

}  // namespace ks::download

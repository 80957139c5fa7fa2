#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "download/shared_file.hpp"

// Internal to download/ (progress.cpp): the byte counts behind the download percentage.
namespace ks::download {

// The running byte count of one download: the bytes written under the file's latest
// stream. A newer stream writes the file again from its first byte, so its count starts
// from zero, and the counts of an older one that arrive late are void.
class TransferCount {
 public:
  // The count once `written` is added; nothing when it belongs to an older stream.
  std::optional<std::uint64_t> add(WrittenBytes written);

 private:
  std::uint32_t stream_ = 0;
  std::uint64_t bytes_ = 0;
};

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

}  // namespace ks::download

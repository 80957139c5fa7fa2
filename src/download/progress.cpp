/*
 * Turns byte counts into a download percentage. TransferCount keeps the count of a file's newest
 * stream and ignores counts from older streams. ProgressTally keeps each role's newest count and
 * adds them up. aggregate_progress feeds each received message into one tally and reports the
 * percentage until the channel has no more messages.
 */
#include "download/progress.hpp"

#include <algorithm>
#include <limits>

#include "download/download.hpp"

namespace ks::download {

std::uint64_t ProgressTally::record(const std::string& role, std::uint64_t bytes) {
  latest_[role] = bytes;
  std::uint64_t sum = 0;
  // Saturating, so that absurd counts cannot wrap round to a small percentage.
  for (const auto& [name, count] : latest_) {
    // If adding would overflow, the sum saturates at the largest value instead.
    sum = count > std::numeric_limits<std::uint64_t>::max() - sum
              ? std::numeric_limits<std::uint64_t>::max()
              : sum + count;
  }
  return std::min(sum, total_);
}

std::optional<std::uint64_t> TransferCount::add(WrittenBytes written) {
  if (written.stream < stream_) return std::nullopt;
  // A newer stream rewrites the file from byte 0. For example, 900 bytes under stream 0 followed
  // by 100 under stream 1 gives 100.
  if (written.stream > stream_) {
    stream_ = written.stream;
    bytes_ = 0;
  }
  bytes_ += written.bytes;
  return bytes_;
}

double progress_percent(std::uint64_t done, std::uint64_t total) {
  return static_cast<double>(done) / static_cast<double>(total) * 100.0;
}

void aggregate_progress(runtime::Receiver<DownloadProgress> receiver, std::uint64_t total,
                        const DownloadReport& report) {
  ProgressTally tally(total);
  while (auto message = receiver.recv()) {
    const std::uint64_t done = tally.record(message->role, message->bytes);
    report(progress_percent(done, total), total);
  }
}

}  // namespace ks::download

#pragma once

#include <cstdint>

#include "unpack/unpack.hpp"

namespace ks::unpack {

// Turns the bytes written from one archive into reports of the share written, at most one
// for every step of more than a tenth of the archive.
class UnpackProgress {
 public:
  UnpackProgress(const ArchiveProgress& report, std::uint64_t total)
      : report_(report), total_(total) {}

  // Counts a chunk that has been written and reports when the share moved by more than 0.1.
  void add(std::uint64_t bytes);
  // Reports the closing share reached, whatever was reported before.
  void finish();

  std::uint64_t total() const { return total_; }
  std::uint64_t written() const { return written_; }

 private:
  double ratio() const;
  void emit(double ratio) const;

  const ArchiveProgress& report_;
  std::uint64_t total_;
  std::uint64_t written_ = 0;
  double last_ = 0.0;
};

}  // namespace ks::unpack

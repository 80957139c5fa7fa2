#pragma once

#include <cstdint>

#include "unpack/unpack.hpp"

namespace ks::unpack {

// Turns the bytes written from one archive into "Installing" events, at most one for
// every step of more than a tenth of the archive.
class UnpackProgress {
 public:
  UnpackProgress(const ExtractProgress& context, std::uint64_t total)
      : context_(context), total_(total) {}

  // Counts a chunk that has been written and emits when the ratio moved by more than 0.1.
  void add(std::uint64_t bytes);
  // Emits the closing event with the ratio reached, whatever was emitted before.
  void finish();

  std::uint64_t total() const { return total_; }
  std::uint64_t written() const { return written_; }

 private:
  double ratio() const;
  void emit(double ratio) const;

  const ExtractProgress& context_;
  std::uint64_t total_;
  std::uint64_t written_ = 0;
  double last_ = 0.0;
};

}  // namespace ks::unpack

#include "unpack/unpack_progress.hpp"

namespace ks::unpack {

void UnpackProgress::add(std::uint64_t bytes) {
  written_ += bytes;
  double now = ratio();
  if (now - last_ > 0.1) {
    emit(now);
    last_ = now;
  }
}

void UnpackProgress::finish() {
  // An archive without a single byte to write is complete once its entries are made.
  emit(total_ == 0 ? 1.0 : ratio());
}

double UnpackProgress::ratio() const {
  return static_cast<double>(written_) / static_cast<double>(total_);
}

void UnpackProgress::emit(double ratio) const {
  if (report_) report_(ratio);
}

}  // namespace ks::unpack

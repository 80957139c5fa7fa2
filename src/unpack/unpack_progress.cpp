#include "unpack/unpack_progress.hpp"

#include "shell/events.hpp"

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
  if (!context_.app) return;
  double size = static_cast<double>(context_.component.size);
  double progress = context_.weight * (static_cast<double>(context_.done) + size * ratio) /
                    static_cast<double>(context_.grand);
  shell::emit_install_state(*context_.app, shell::InstallState::Installing, context_.component.role,
                            progress, context_.grand);
}

}  // namespace ks::unpack

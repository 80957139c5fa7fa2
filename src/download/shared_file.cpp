#include "download/shared_file.hpp"

namespace ks::download {

Result<std::shared_ptr<SharedFile>> SharedFile::create(const std::filesystem::path& path) {
  auto file = platform::File::replace(path);
  if (!file) return fail_code(file.error());
  return std::shared_ptr<SharedFile>(new SharedFile(std::move(*file)));
}

Result<std::optional<std::uint32_t>> SharedFile::write_at(Writer writer, std::uint64_t offset,
                                                          std::span<const char> bytes) {
  // One chunk is written whole before another part gets the file, and a writer that has
  // lost the file cannot write after the one that took it has begun.
  std::lock_guard guard(lock_);
  if (closed_to_locked(writer)) return std::nullopt;
  if (auto written = file_.write_all_at(offset, bytes); !written) return fail_code(written.error());
  return stream_;
}

bool SharedFile::take_whole(Writer writer) {
  std::lock_guard guard(lock_);
  if (closed_to_locked(writer)) return false;
  whole_writer_ = writer;
  ++stream_;
  return true;
}

bool SharedFile::closed_to(Writer writer) {
  std::lock_guard guard(lock_);
  return closed_to_locked(writer);
}

bool SharedFile::closed_to_locked(Writer writer) const {
  return discarded_ || (whole_writer_ && *whole_writer_ != writer);
}

}  // namespace ks::download

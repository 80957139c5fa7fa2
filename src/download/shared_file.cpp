#include "download/shared_file.hpp"

namespace ks::download {

Result<std::shared_ptr<SharedFile>> SharedFile::create(const std::filesystem::path& path) {
  auto file = platform::File::replace(path);
  if (!file) return fail_code(file.error());
  return std::shared_ptr<SharedFile>(new SharedFile(std::move(*file)));
}

Status SharedFile::write_at(std::uint64_t offset, std::span<const char> bytes) {
  // One chunk is written whole before another part gets the file.
  std::lock_guard guard(lock_);
  if (auto written = file_.write_all_at(offset, bytes); !written) return fail_code(written.error());
  return {};
}

}  // namespace ks::download

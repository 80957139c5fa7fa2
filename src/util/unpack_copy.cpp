#include "util/unpack_copy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/unpack_output.hpp"

namespace ks::util {
namespace {

void count_chunks(UnpackProgress& progress, std::size_t bytes, std::size_t chunk) {
  while (bytes > 0) {
    std::size_t step = std::min(bytes, chunk);
    progress.add(step);
    bytes -= step;
  }
}

Status copy_link_text(const ArchiveEntry& entry, OutputFile& file, UnpackProgress& progress,
                      const CopyPlan& plan) {
  std::span<const char> text(entry.link_text.data(), entry.link_text.size());
  while (!text.empty()) {
    std::span<const char> chunk = text.first(std::min(text.size(), plan.progress_chunk));
    if (auto written = file.write(chunk); !written) return written;
    progress.add(chunk.size());
    text = text.subspan(chunk.size());
  }
  return {};
}

Status copy_data(ArchiveReader& reader, OutputFile& file, UnpackProgress& progress,
                 const CopyPlan& plan) {
  std::vector<char> buffer(plan.read_block);
  for (;;) {
    auto got = reader.read(buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return {};
    if (auto written = file.write(std::span<const char>(buffer.data(), *got)); !written) {
      return written;
    }
    count_chunks(progress, *got, plan.progress_chunk);
  }
}

}  // namespace

Status write_entry_file(ArchiveReader& reader, const ArchiveEntry& entry,
                        const std::filesystem::path& out, UnpackProgress& progress,
                        const CopyPlan& plan) {
  auto file = OutputFile::create(out);
  if (!file) return fail(file.error());
  Status copied = entry.link ? copy_link_text(entry, *file, progress, plan)
                             : copy_data(reader, *file, progress, plan);
  if (!copied) return copied;
  return file->close();
}

Status make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("{}: {}", ec.message(), folder.string()));
  return {};
}

}  // namespace ks::util

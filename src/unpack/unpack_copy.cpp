/*
 * Copies one entry's bytes from the reader into a new file and counts them for progress.
 * EntryWriter picks the route for each entry: a link's stored text, blocks read into its own
 * buffer, or the reader's own blocks. Every route feeds UnpackProgress in chunk-sized counts, so
 * the reports do not depend on how the data arrived. UnpackProgress turns the running count into a
 * share of the archive total and reports it in steps.
 */
#include "unpack/unpack_copy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "unpack/unpack_reader.hpp"
#include "unpack/unpack_target.hpp"

namespace ks::unpack {
namespace {

// Counts the bytes of one entry for progress in whole chunks as they fill, and the rest
// at the entry's end, as if the entry were read through a buffer of one chunk.
class ChunkCounter {
 public:
  ChunkCounter(UnpackProgress& progress, std::size_t chunk) : progress_(progress), chunk_(chunk) {}

  // Example with a chunk of 1024: adding 2500 bytes reports 1024 twice and keeps 452, which finish
  // reports when the entry ends.
  void add(std::size_t bytes) {
    filled_ += bytes;
    while (filled_ >= chunk_) {
      progress_.add(chunk_);
      filled_ -= chunk_;
    }
  }
  void finish() {
    if (filled_ > 0) progress_.add(std::exchange(filled_, 0));
  }

 private:
  UnpackProgress& progress_;
  std::size_t chunk_;
  std::size_t filled_ = 0;
};

}  // namespace

EntryWriter::EntryWriter(const std::filesystem::path& target, UnpackProgress& progress,
                         CopyPlan plan)
    : folder_(target), progress_(progress), plan_(plan) {
  if (plan_.read_block) read_buffer_.resize(*plan_.read_block);
}

Status EntryWriter::make_folders(const std::filesystem::path& relative) {
  return folder_.make_folders(relative);
}

Status EntryWriter::write_file(ArchiveReader& reader, const ArchiveEntry& entry,
                               const std::filesystem::path& relative) {
  auto file = folder_.create_file(relative, gather_);
  if (!file) return fail(file.error());
  Status copied = entry.link         ? copy_link_text(entry, *file)
                  : plan_.read_block ? copy_read_blocks(reader, *file)
                                     : copy_reader_blocks(reader, *file);
  // On failure the file is left unclosed; its destructor still writes what was gathered.
  if (!copied) return copied;
  return file->close();
}

Status EntryWriter::copy_link_text(const ArchiveEntry& entry, OutputFile& file) {
  std::span<const char> text(entry.link_text.data(), entry.link_text.size());
  while (!text.empty()) {
    // Link text is counted piece by piece here instead of through ChunkCounter; each piece is at
    // most one progress chunk.
    std::span<const char> chunk = text.first(std::min(text.size(), plan_.progress_chunk));
    if (auto written = file.write(chunk); !written) return written;
    progress_.add(chunk.size());
    text = text.subspan(chunk.size());
  }
  return {};
}

Status EntryWriter::copy_read_blocks(ArchiveReader& reader, OutputFile& file) {
  ChunkCounter counter(progress_, plan_.progress_chunk);
  for (;;) {
    auto got = reader.read(read_buffer_);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    if (auto written = file.write(std::span<const char>(read_buffer_.data(), *got)); !written) {
      return written;
    }
    counter.add(*got);
  }
  // Without this call the last partial chunk of the entry would never reach the progress count.
  counter.finish();
  return {};
}

Status EntryWriter::copy_reader_blocks(ArchiveReader& reader, OutputFile& file) {
  ChunkCounter counter(progress_, plan_.progress_chunk);
  std::uint64_t position = 0;
  for (;;) {
    auto block = reader.next_block();
    if (!block) return fail(block.error());
    if (!*block) break;
    // Neither format stores holes; a block out of place would shift the bytes after it.
    if ((*block)->offset != position) return fail("archive entry data is out of order");
    if (auto written = file.write((*block)->bytes); !written) return written;
    position += (*block)->bytes.size();
    counter.add((*block)->bytes.size());
  }
  counter.finish();
  return {};
}

void UnpackProgress::add(std::uint64_t bytes) {
  written_ += bytes;
  double now = ratio();
  // Example with a total of 1000: adding 150 reports 0.15; a further 50 reaches 0.2, only 0.05
  // past the last report, so nothing is sent; 60 more reach 0.26, which is reported.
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

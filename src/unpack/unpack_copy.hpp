#pragma once

// Internal to unpack/ (unpack_copy.cpp): copying entries and counting progress.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "unpack/unpack.hpp"
#include "unpack/unpack_reader.hpp"
#include "unpack/unpack_target.hpp"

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

 private:
  double ratio() const;
  void emit(double ratio) const;

  const ArchiveProgress& report_;
  std::uint64_t total_;
  std::uint64_t written_ = 0;
  double last_ = 0.0;
};

// How one entry's bytes travel: read in blocks of `read_block` (a multiple of
// `progress_chunk`), or straight from the reader's own blocks when it is empty; counted
// for progress in chunks of `progress_chunk` bytes of the entry, whatever the blocks are.
struct CopyPlan {
  std::optional<std::size_t> read_block;
  std::size_t progress_chunk;
};

// Writes the entries of one archive under its target folder. One writer serves the whole
// archive, so its buffers are allocated once.
class EntryWriter {
 public:
  EntryWriter(const std::filesystem::path& target, UnpackProgress& progress, CopyPlan plan);

  // Creates a folder (a path relative to the target) with all missing ancestors.
  Status make_folders(const std::filesystem::path& relative);
  // Writes the current entry of `reader` as a new regular file at `relative`, its
  // folders made first.
  Status write_file(ArchiveReader& reader, const ArchiveEntry& entry,
                    const std::filesystem::path& relative);

 private:
  Status copy_link_text(const ArchiveEntry& entry, OutputFile& file);
  Status copy_read_blocks(ArchiveReader& reader, OutputFile& file);
  Status copy_reader_blocks(ArchiveReader& reader, OutputFile& file);

  TargetFolder folder_;
  UnpackProgress& progress_;
  CopyPlan plan_;
  std::vector<char> read_buffer_;
  std::vector<char> gather_;
};

}  // namespace ks::unpack

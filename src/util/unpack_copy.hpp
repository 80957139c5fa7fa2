#pragma once

#include <cstddef>
#include <filesystem>

#include "core/error.hpp"
#include "util/unpack_progress.hpp"
#include "util/unpack_reader.hpp"

namespace ks::util {

// How one entry's bytes travel: read in blocks of `read_block`, counted for progress in
// chunks of `progress_chunk` (read_block is a multiple of it).
struct CopyPlan {
  std::size_t read_block;
  std::size_t progress_chunk;
};

// Writes the current entry of `reader` as a new regular file at `out`.
Status write_entry_file(ArchiveReader& reader, const ArchiveEntry& entry,
                        const std::filesystem::path& out, UnpackProgress& progress,
                        const CopyPlan& plan);

// Creates a folder with all missing ancestors.
Status make_folders(const std::filesystem::path& folder);

}  // namespace ks::util

#pragma once

// Internal to unpack/ (zip_stored_names.cpp): a zip archive's entry names as the bytes
// stored.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ks::unpack {

// One entry of a zip archive's central directory, its name as the bytes stored.
struct StoredZipName {
  std::uint64_t local_offset;  // of the entry's local header
  std::uint64_t size;          // uncompressed
  std::string name;
};

// The central directory's entries in the order of their local headers, one per local
// header. The archive reader refuses an entry name that is flagged UTF-8 but is not; this
// gives the bytes back, so that the name can be repaired instead.
Result<std::vector<StoredZipName>> read_stored_zip_names(const std::filesystem::path& archive);

}  // namespace ks::unpack

#pragma once

// Internal to unpack/ (unpack_7z.cpp): the 7z pass; the unpacking benchmark sets its read
// block.

#include <cstddef>
#include <filesystem>

#include "core/error.hpp"
#include "unpack/unpack.hpp"

namespace ks::unpack {

// Progress is counted per chunk of this size, whatever size the data is read in.
inline constexpr std::size_t kSevenZipChunk = 1'024;

// The 7z data is read in blocks of `read_block` bytes (a multiple of kSevenZipChunk);
// events are the same for any block size, only the number of reader calls changes.
inline constexpr std::size_t kSevenZipReadBlock = kSevenZipChunk;

Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& target,
                 const ArchiveProgress& progress, std::size_t read_block = kSevenZipReadBlock);

}  // namespace ks::unpack

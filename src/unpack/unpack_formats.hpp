#pragma once

#include <cstddef>
#include <filesystem>

#include "core/error.hpp"
#include "unpack/unpack.hpp"

namespace ks::unpack {

// Progress is counted per chunk of these sizes, whatever size the data is read in.
inline constexpr std::size_t kZipChunk = 1'048'576;
inline constexpr std::size_t kSevenZipChunk = 1'024;

// The 7z data is read in blocks of `read_block` bytes (a multiple of kSevenZipChunk);
// events are the same for any block size, only the number of reader calls changes.
inline constexpr std::size_t kSevenZipReadBlock = kSevenZipChunk;

Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                  const ArchiveProgress& progress);
Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& target,
                 const ArchiveProgress& progress, std::size_t read_block = kSevenZipReadBlock);

}  // namespace ks::unpack

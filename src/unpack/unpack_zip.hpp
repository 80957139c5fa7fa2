#pragma once

// Internal to unpack/ (unpack_zip.cpp): the zip pass.

#include <cstddef>
#include <filesystem>

#include "core/error.hpp"
#include "unpack/unpack.hpp"

namespace ks::unpack {

// Progress is counted per chunk of this size, whatever size the data is read in.
inline constexpr std::size_t kZipChunk = 1'048'576;

Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                  const ArchiveProgress& progress);

}  // namespace ks::unpack

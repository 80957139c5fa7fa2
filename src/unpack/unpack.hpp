#pragma once

#include <filesystem>
#include <functional>

#include "core/error.hpp"

namespace ks::unpack {

// Receives the share of the archive's bytes written so far, from 0 to 1. The unpacker
// knows nothing of the run it is part of: the caller places the share on its own scale.
// An empty function hears nothing.
using ArchiveProgress = std::function<void(double written_share)>;

// Unpacks a 7z or zip archive, chosen by its first four bytes, under `target` and reports
// its progress to `progress`. Entries are only ever written as regular files and folders
// inside `target`; names that would leave it are skipped. Nothing is undone on failure.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                      const ArchiveProgress& progress);

}  // namespace ks::unpack

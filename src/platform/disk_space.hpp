#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"

namespace ks::platform {

// Bytes that the calling user may still write on the volume holding `path` (the
// figure after quotas and reserved blocks, not the disk's total free space).
Result<std::uint64_t> free_bytes_for_caller(const std::filesystem::path& path);

}  // namespace ks::platform

#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace ks::services {

// Digests of a file's whole content, streamed: lower-case hexadecimal, or standard
// padded base64 when `base64` is set. Open and read errors pass up unchanged.
Result<std::string> file_md5(const std::filesystem::path& file, bool base64);
Result<std::string> file_sha512(const std::filesystem::path& file, bool base64);

}  // namespace ks::services

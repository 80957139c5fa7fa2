#pragma once

#include <filesystem>
#include <string>

namespace ks::download {

// The digest of `file` in the form `expected` is written in: lower-case hexadecimal MD5
// for a 32-character digest, padded base64 SHA-512 for any other. Empty when the file
// cannot be read, which never equals a digest.
std::string component_digest(const std::filesystem::path& file, const std::string& expected);

}  // namespace ks::download

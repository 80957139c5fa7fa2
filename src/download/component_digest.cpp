/*
 * Computes a file's digest in the form an expected digest text implies.
 */
#include "download/component_digest.hpp"

#include "services/digest.hpp"

namespace ks::download {

namespace {
constexpr std::size_t kMd5HexLength = 32;
}

std::string component_digest(const std::filesystem::path& file, const std::string& expected) {
  // A 32-character expected text selects MD5; any other length, empty included, selects SHA-512.
  auto digest = expected.size() == kMd5HexLength ? services::file_md5(file, false)
                                                 : services::file_sha512(file, true);
  return digest ? std::move(*digest) : std::string();
}

}  // namespace ks::download

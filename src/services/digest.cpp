/*
 * Computes MD5 and SHA-512 digests of files through OpenSSL's EVP interface, reading each file in
 * fixed-size chunks. The result is encoded as lower-case hex or padded base64. Both public
 * functions go through one streaming helper and differ only in algorithm and chunk size.
 */
#include "services/digest.hpp"

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/file.hpp"

namespace ks::services {
namespace {

constexpr std::size_t kMd5Chunk = 8 * 1024;
constexpr std::size_t kSha512Chunk = 64 * 1024;

std::string to_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // The high nibble comes first, so the byte 0xA5 becomes "a5".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string to_base64(const unsigned char* bytes, unsigned int size) {
  // Base64 takes four characters per three input bytes, rounded up: a 16-byte MD5 gives 24
  // characters and a 64-byte SHA-512 gives 88.
  std::string text(4 * ((size + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

// Feeds the file to the digest one chunk at a time, so memory stays flat for any size.
Result<std::string> stream_digest(const std::filesystem::path& file, const EVP_MD* algorithm,
                                  std::size_t chunk, bool base64) {
  auto reader = platform::File::open_read(file);
  if (!reader) return fail_code(reader.error());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // A failed context allocation or initialisation ends with a plain error before the file is read.
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    return fail("digest initialisation failed");
  }
  std::vector<char> buffer(chunk);
  for (;;) {
    const auto n = reader->read_some(buffer);
    // A read error aborts with its code, and no partial digest is returned.
    if (!n) return fail_code(n.error());
    // A zero-byte read marks the end of the file, so an empty file yields the digest of no data.
    if (*n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), *n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) return fail("digest failed");
  return base64 ? to_base64(digest, size) : to_hex(digest, size);
}

}  // namespace

Result<std::string> file_md5(const std::filesystem::path& file, bool base64) {
  return stream_digest(file, EVP_md5(), kMd5Chunk, base64);
}

Result<std::string> file_sha512(const std::filesystem::path& file, bool base64) {
  return stream_digest(file, EVP_sha512(), kSha512Chunk, base64);
}

}  // namespace ks::services

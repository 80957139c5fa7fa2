/*
 * Test helpers that compute expected digests directly with OpenSSL. raw_digest hashes a string
 * into raw bytes, md5_hex spells an MD5 as lowercase hex, and sha512_base64 spells a SHA-512 in
 * base64. md5_digest and sha512_digest wrap these as Digest records of the matching kind.
 */
#pragma once

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "core/records.hpp"

namespace ks::download {

// Digests computed here with OpenSSL directly, independent of the code under test.
inline std::string raw_digest(const EVP_MD* kind, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out, &length, kind, nullptr);
  return std::string(reinterpret_cast<char*>(out), length);
}

inline std::string md5_hex(const std::string& data) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw_digest(EVP_md5(), data)) {
    // High nibble first, then low, so a byte 0xa5 becomes "a5".
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

inline std::string sha512_base64(const std::string& data) {
  const std::string raw = raw_digest(EVP_sha512(), data);
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes. For SHA-512's 64 bytes that is 4*22+1 = 89.
  std::vector<unsigned char> out(4 * ((raw.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(raw.data()),
                                static_cast<int>(raw.size()));
  // n counts the characters without the NUL, so the string leaves it out.
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n));
}

// A component's expected digest of `data`, of each kind the feed gives.
inline Digest md5_digest(const std::string& data) {
  return {DigestKind::Md5Hex, md5_hex(data)};
}

inline Digest sha512_digest(const std::string& data) {
  return {DigestKind::Sha512Base64, sha512_base64(data)};
}

}  // namespace ks::download

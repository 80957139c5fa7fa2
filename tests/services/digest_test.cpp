/*
 * Checks file_md5 and file_sha512 on real files in hex and base64 forms. Each result is compared
 * with what the openssl command-line tool prints for the same file, across sizes on both sides of
 * the read sizes. It also checks the well-known digests of empty input. Unreadable paths must
 * return the system's error text.
 */
#include "services/digest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

// What OpenSSL's own command-line tool says about the file.
std::string openssl_says(const std::string& algorithm, const fs::path& file, bool base64) {
  // Hex form: -r prints the digest and then the name, cut keeps the first field and tr drops the
  // newline. Base64 form: the raw digest bytes are piped into base64 -A so the result is one line
  // with no newline.
  const std::string command = "openssl dgst -" + algorithm + (base64 ? " -binary '" : " -r '") +
                              file.string() + "'" +
                              (base64 ? " | openssl base64 -A" : " | cut -d' ' -f1 | tr -d '\\n'");
  // pclose as the deleter closes the pipe and waits for the shell when the scope ends.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buffer[256];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

using ks::testing::write_file;

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a failing size reproduces.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  // Keeps only the low 8 bits of each 32-bit output.
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

struct FileCase {
  const char* label;
  std::string content;
};

class DigestOfRealFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(DigestOfRealFiles, MatchesOpenSslInBothForms) {
  testing::TempDir dir;
  const fs::path file = dir / "payload.bin";
  write_file(file, GetParam().content);
  for (bool base64 : {false, true}) {
    SCOPED_TRACE(base64 ? "base64" : "hex");
    auto md5 = file_md5(file, base64);
    auto sha = file_sha512(file, base64);
    ASSERT_TRUE(md5) << md5.error().message();
    ASSERT_TRUE(sha) << sha.error().message();
    EXPECT_EQ(*md5, openssl_says("md5", file, base64));
    EXPECT_EQ(*sha, openssl_says("sha512", file, base64));
    // MD5 is 16 bytes: 32 hex characters, or 24 base64 characters with padding. SHA-512 is 64
    // bytes: 128 hex or 88 base64.
    EXPECT_EQ(md5->size(), base64 ? 24u : 32u);
    EXPECT_EQ(sha->size(), base64 ? 88u : 128u);
  }
}

// Sizes around the 8 KiB and 64 KiB read sizes catch a chunk that is dropped or fed twice.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DigestOfRealFiles,
    ::testing::Values(FileCase{"empty", ""}, FileCase{"text", "abc"},
                      FileCase{"one_md5_chunk", random_bytes(8 * 1024)},
                      FileCase{"md5_chunk_plus_one", random_bytes(8 * 1024 + 1)},
                      FileCase{"sha_chunk_minus_one", random_bytes(64 * 1024 - 1)},
                      FileCase{"several_chunks", random_bytes(3 * 64 * 1024 + 17)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Digest, EmptyInputGivesTheStandardDigests) {
  testing::TempDir dir;
  const fs::path file = dir / "empty";
  write_file(file, "");
  EXPECT_EQ(file_md5(file, false).value(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(file_md5(file, true).value(), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(file_sha512(file, false).value(),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
}

TEST(Digest, UnreadableInputsReturnTheSystemError) {
  testing::TempDir dir;
  struct Case {
    fs::path path;
    std::string error;
  };
  // A missing file and a folder; each digest must fail in both forms with the errno text, not a
  // digest of nothing.
  const Case cases[] = {{dir / "missing.7z", "No such file or directory"},
                        {dir.path(), "Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    for (bool base64 : {false, true}) {
      auto md5 = file_md5(c.path, base64);
      auto sha = file_sha512(c.path, base64);
      ASSERT_FALSE(md5);
      ASSERT_FALSE(sha);
      EXPECT_EQ(md5.error().message(), c.error);
      EXPECT_EQ(sha.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace ks::services

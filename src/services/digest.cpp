#include "services/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <vector>

namespace ks::services {
namespace {

constexpr std::size_t kMd5Chunk = 8 * 1024;
constexpr std::size_t kSha512Chunk = 64 * 1024;

class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool is_open() const { return fd_ >= 0; }
  ssize_t read(std::vector<unsigned char>& buffer) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0 || errno != EINTR) return n;
    }
  }

 private:
  int fd_;
};

std::string to_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string to_base64(const unsigned char* bytes, unsigned int size) {
  std::string text(4 * ((size + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

// Feeds the file to the digest one chunk at a time, so memory stays flat for any size.
Result<std::string> stream_digest(const std::filesystem::path& file, const EVP_MD* algorithm,
                                  std::size_t chunk, bool base64) {
  FileReader reader(file);
  if (!reader.is_open()) return fail_errno();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    return fail("digest initialisation failed");
  }
  std::vector<unsigned char> buffer(chunk);
  for (;;) {
    const ssize_t n = reader.read(buffer);
    if (n < 0) return fail_errno();
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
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

#include "feed/internal.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace ks::feed {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Length of the sequence that `lead` starts, with the bounds of its second byte; 0 for a
// byte that cannot start one.
struct SequenceShape {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

SequenceShape shape_of(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto shape = shape_of(static_cast<unsigned char>(bytes[i]));
    if (shape.length == 0 || bytes.size() - i < shape.length) return false;
    for (std::size_t k = 1; k < shape.length; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char low = k == 1 ? shape.second_min : 0x80;
      const unsigned char high = k == 1 ? shape.second_max : 0xBF;
      if (byte < low || byte > high) return false;
    }
    i += shape.length;
  }
  return true;
}

Result<std::string> read_utf8_file(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail_errno();
  std::string contents;
  char buffer[16384];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    contents.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return fail_errno();
  if (!is_valid_utf8(contents)) return fail("stream did not contain valid UTF-8");
  return contents;
}

}  // namespace ks::feed

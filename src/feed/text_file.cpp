#include "feed/internal.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/utf8.hpp"

namespace ks::feed {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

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
  if (!platform::is_valid_utf8(contents)) return fail("stream did not contain valid UTF-8");
  return contents;
}

}  // namespace ks::feed

#include "report/internal.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace ks::report {
namespace {

constexpr int kLevel = 6;
constexpr int kGzipWindowBits = 15 + 16;  // 16 asks zlib for a gzip wrapper
constexpr int kMemoryLevel = 8;
constexpr int kUnknownOperatingSystem = 255;

struct Deflater {
  z_stream stream{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&stream);
  }
};

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

Result<std::string> read_whole(int fd) {
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail_errno();
    if (n == 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string> gzip_bytes(std::string_view data) {
  if (data.size() > UINT_MAX) return fail("file too large to compress");
  Deflater deflater;
  if (deflateInit2(&deflater.stream, kLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail("cannot start compression");
  }
  deflater.open = true;
  gz_header header{};
  header.time = 0;
  header.os = kUnknownOperatingSystem;
  if (deflateSetHeader(&deflater.stream, &header) != Z_OK) return fail("cannot set gzip header");

  std::string out(deflateBound(&deflater.stream, static_cast<uLong>(data.size())) + 32, '\0');
  deflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  deflater.stream.avail_in = static_cast<uInt>(data.size());
  deflater.stream.next_out = reinterpret_cast<Bytef*>(out.data());
  deflater.stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&deflater.stream, Z_FINISH) != Z_STREAM_END) return fail("compression failed");
  out.resize(deflater.stream.total_out);
  return out;
}

Result<std::string> gzip_file(const std::string& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail_errno();
  auto data = read_whole(file.fd);
  if (!data) return fail(data.error());
  return gzip_bytes(*data);
}

}  // namespace ks::report

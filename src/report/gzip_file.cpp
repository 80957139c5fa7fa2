/*
 * Compresses data into a single gzip member in one deflate pass. Deflater owns the zlib stream and
 * ends it on every exit path once deflateInit2 has succeeded. gzip_file reads the log through a
 * size-bounded reader that refuses links and non-regular files. unreadable_log turns the reader's
 * errors into messages that say why the log was not sent.
 */
#include "report/internal.hpp"

#include <zlib.h>

#include <fmt/format.h>

#include <climits>
#include <system_error>

#include "platform/file.hpp"

namespace ks::report {
namespace {

constexpr int kLevel = 6;
// 15 is zlib's largest window; adding 16 writes a gzip header and trailer instead of a zlib
// wrapper.
constexpr int kGzipWindowBits = 15 + 16;  // 16 asks zlib for a gzip wrapper
constexpr int kMemoryLevel = 8;
constexpr int kUnknownOperatingSystem = 255;

struct Deflater {
  z_stream stream{};
  bool open = false;
  // deflateEnd runs only when open was set, which happens after a successful deflateInit2.
  ~Deflater() {
    if (open) deflateEnd(&stream);
  }
};

// Why the log stays behind, in words a reader of the log understands.
Error unreadable_log(const std::error_code& error, const std::string& path) {
  // These three codes are reported as "not a regular file"; every other error goes to
  // platform::file_error with the path.
  if (error == std::errc::file_too_large) {
    return Error(fmt::format("larger than {} bytes: {}", kUploadedLogLimit, path));
  }
  if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::invalid_argument ||
      error == std::errc::no_such_device_or_address) {
    return Error(fmt::format("not a regular file: {}", path));
  }
  return platform::file_error(error, path);
}

}  // namespace

Result<std::string> gzip_bytes(std::string_view data) {
  // avail_in is a uInt, so larger input could not be given in a single call.
  if (data.size() > UINT_MAX) return fail("file too large to compress");
  Deflater deflater;
  if (deflateInit2(&deflater.stream, kLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail("cannot start compression");
  }
  deflater.open = true;
  gz_header header{};
  // A fixed time of 0 and OS 255 make the same input always give the same bytes.
  header.time = 0;
  header.os = kUnknownOperatingSystem;
  if (deflateSetHeader(&deflater.stream, &header) != Z_OK) return fail("cannot set gzip header");

  // deflateBound plus 32 spare bytes must hold the whole result, because only one deflate call is
  // made; anything short of Z_STREAM_END is reported as a failure.
  std::string out(deflateBound(&deflater.stream, static_cast<uLong>(data.size())) + 32, '\0');
  deflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  deflater.stream.avail_in = static_cast<uInt>(data.size());
  deflater.stream.next_out = reinterpret_cast<Bytef*>(out.data());
  deflater.stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&deflater.stream, Z_FINISH) != Z_STREAM_END) return fail("compression failed");
  // total_out is how much was written, so the unused tail of the buffer is cut off.
  out.resize(deflater.stream.total_out);
  return out;
}

Result<std::string> gzip_file(const std::string& path) {
  auto data = platform::read_small_regular_file(path, kUploadedLogLimit, platform::AtLink::Refuse);
  if (!data) return fail(unreadable_log(data.error(), path));
  return gzip_bytes(*data);
}

}  // namespace ks::report

#include "unpack/unpack.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "unpack/unpack_formats.hpp"

namespace ks::unpack {
namespace {

using Magic = std::array<unsigned char, 4>;
constexpr Magic kSevenZipMagic{0x37, 0x7A, 0xBC, 0xAF};
constexpr Magic kZipMagic{0x50, 0x4B, 0x03, 0x04};

Error file_error(int err, const std::filesystem::path& file) {
  return Error(fmt::format("{}: {}", std::strerror(err), file.string()));
}

Result<Magic> read_magic(const std::filesystem::path& archive) {
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(file_error(errno, archive));
  Magic magic{};
  std::size_t filled = 0;
  int err = 0;
  while (filled < magic.size()) {
    ssize_t n = ::read(fd, magic.data() + filled, magic.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) return fail(file_error(err, archive));
  if (filled < magic.size()) {
    return fail(fmt::format("unexpected end of file: {}", archive.string()));
  }
  return magic;
}

}  // namespace

Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                      const ArchiveProgress& progress) {
  auto magic = read_magic(archive);
  if (!magic) return fail(magic.error());
  if (*magic == kSevenZipMagic) return unpack_7z(archive, target, progress);
  if (*magic == kZipMagic) return unpack_zip(archive, target, progress);
  return fail("Unknown file format.");
}

}  // namespace ks::unpack

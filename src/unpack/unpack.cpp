/*
 * Picks the unpacker for an archive by comparing its first four bytes with the 7z and zip
 * signatures. It then hands the archive, target and progress callback to that unpacker unchanged.
 */
#include "unpack/unpack.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/file.hpp"
#include "unpack/unpack_7z.hpp"
#include "unpack/unpack_zip.hpp"

namespace ks::unpack {
namespace {

using Magic = std::array<unsigned char, 4>;
constexpr Magic kSevenZipMagic{0x37, 0x7A, 0xBC, 0xAF};
constexpr Magic kZipMagic{0x50, 0x4B, 0x03, 0x04};

// Reads exactly the first four bytes, so a file shorter than that fails here with an end-of-file
// error instead of reaching the unknown-format case.
Result<Magic> read_magic(const std::filesystem::path& archive) {
  auto file = platform::File::open_read(archive);
  if (!file) return fail(platform::file_error(file.error(), archive));
  std::array<char, std::tuple_size_v<Magic>> bytes{};
  auto filled = file->read_full(bytes);
  if (!filled) return fail(platform::file_error(filled.error(), archive));
  if (*filled < bytes.size()) {
    return fail(fmt::format("unexpected end of file: {}", archive.string()));
  }
  Magic magic{};
  // The bytes arrive as char, which may be signed; converting each to unsigned char lets them
  // compare equal to the unsigned signature constants.
  std::ranges::transform(bytes, magic.begin(),
                         [](char c) { return static_cast<unsigned char>(c); });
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

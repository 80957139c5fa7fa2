#include "unpack/zip_stored_names.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/file.hpp"

namespace ks::unpack {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Extra = 0x0001;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

Result<std::string> read_at(const platform::File& file, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  auto filled = file.read_full_at(offset, bytes);
  if (!filled) return fail_code(filled.error());
  if (*filled < size) return fail("zip central directory is cut short");
  return bytes;
}

struct Directory {
  std::uint64_t offset;
  std::uint64_t size;
};

// The end record is searched from the end, past a comment of any length.
Result<Directory> find_directory(const platform::File& file, std::uint64_t file_size) {
  std::size_t tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(file_size, kEndSize + kLongestComment + kLocatorSize));
  auto tail = read_at(file, file_size - tail_size, tail_size);
  if (!tail) return fail(tail.error());
  for (std::size_t at = tail_size >= kEndSize ? tail_size - kEndSize + 1 : 0; at-- > 0;) {
    if (little_endian(*tail, at, 4) != kEndSignature) continue;
    Directory dir{little_endian(*tail, at + 16, 4), little_endian(*tail, at + 12, 4)};
    if (dir.offset != kZip64Marker || at < kLocatorSize) return dir;
    std::size_t locator = at - kLocatorSize;
    if (little_endian(*tail, locator, 4) != kZip64LocatorSignature) return dir;
    auto end64 = read_at(file, little_endian(*tail, locator + 8, 8), 56);
    if (!end64) return fail(end64.error());
    if (little_endian(*end64, 0, 4) != kZip64EndSignature) break;
    return Directory{little_endian(*end64, 48, 8), little_endian(*end64, 40, 8)};
  }
  return fail("zip central directory not found");
}

// Values that do not fit 32 bits sit in the zip64 extra field, in this order.
void apply_zip64_extra(std::string_view extra, StoredZipName& entry, bool size_there,
                       bool compressed_there, bool offset_there) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::uint64_t id = little_endian(extra, at, 2);
    std::size_t length = static_cast<std::size_t>(little_endian(extra, at + 2, 2));
    std::string_view data = extra.substr(at + 4, std::min(length, extra.size() - at - 4));
    at += 4 + length;
    if (id != kZip64Extra) continue;
    std::size_t field = 0;
    auto next = [&](bool present, std::uint64_t& value) {
      if (!present || field + 8 > data.size()) return;
      value = little_endian(data, field, 8);
      field += 8;
    };
    std::uint64_t compressed = 0;
    next(size_there, entry.size);
    next(compressed_there, compressed);
    next(offset_there, entry.local_offset);
    return;
  }
}

Result<std::vector<StoredZipName>> parse_directory(std::string_view dir) {
  std::vector<StoredZipName> entries;
  for (std::size_t at = 0; at + kEntrySize <= dir.size();) {
    if (little_endian(dir, at, 4) != kEntrySignature) break;
    std::size_t name_length = static_cast<std::size_t>(little_endian(dir, at + 28, 2));
    std::size_t extra_length = static_cast<std::size_t>(little_endian(dir, at + 30, 2));
    std::size_t comment_length = static_cast<std::size_t>(little_endian(dir, at + 32, 2));
    std::size_t end = at + kEntrySize + name_length + extra_length + comment_length;
    if (end > dir.size()) return fail("zip central directory entry is cut short");
    StoredZipName entry{little_endian(dir, at + 42, 4), little_endian(dir, at + 24, 4),
                        std::string(dir.substr(at + kEntrySize, name_length))};
    apply_zip64_extra(dir.substr(at + kEntrySize + name_length, extra_length), entry,
                      entry.size == kZip64Marker, little_endian(dir, at + 20, 4) == kZip64Marker,
                      entry.local_offset == kZip64Marker);
    entries.push_back(std::move(entry));
    at = end;
  }
  return entries;
}

}  // namespace

Result<std::vector<StoredZipName>> read_stored_zip_names(const std::filesystem::path& archive) {
  auto file = platform::File::open_read(archive);
  if (!file) return fail_code(file.error());
  auto file_size = file->size();
  if (!file_size) return fail_code(file_size.error());
  auto dir = find_directory(*file, *file_size);
  if (!dir) return fail(dir.error());
  if (dir->offset > *file_size || dir->size > *file_size - dir->offset) {
    return fail("zip central directory lies outside the file");
  }
  auto bytes = read_at(*file, dir->offset, static_cast<std::size_t>(dir->size));
  if (!bytes) return fail(bytes.error());
  auto entries = parse_directory(*bytes);
  if (!entries) return entries;
  // The archive reader visits the entries by local header, each header once.
  std::stable_sort(entries->begin(), entries->end(),
                   [](const auto& a, const auto& b) { return a.local_offset < b.local_offset; });
  auto same_header = [](const auto& a, const auto& b) { return a.local_offset == b.local_offset; };
  entries->erase(std::unique(entries->begin(), entries->end(), same_header), entries->end());
  return entries;
}

}  // namespace ks::unpack

#pragma once

// Internal to unpack/ (unpack_reader.cpp): reading the entries of an archive.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct archive;
struct archive_entry;

namespace ks::unpack {

enum class ArchiveFormat : std::uint8_t { SevenZip, Zip };

// One entry as the archive describes it.
struct ArchiveEntry {
  std::string name;  // as stored, in UTF-8; ill-formed sequences replaced by U+FFFD
  bool folder = false;
  // Links are never made on disk: such an entry becomes a regular file whose content is
  // the link's target text, which is what the archive stores as the entry's data.
  std::string link_text;
  bool link = false;
  bool encrypted = false;
  std::uint64_t size = 0;  // the bytes that reading the entry gives
};

// Bytes of the current entry as the reader holds them, valid until the next read.
struct DataBlock {
  std::uint64_t offset;  // where the bytes belong in the entry
  std::span<const char> bytes;
};

// A forward-only reader over the entries of a 7z or zip archive (the zip by its central
// directory). Entry names are decoded as UTF-8 whatever the process locale is.
class ArchiveReader {
 public:
  static Result<ArchiveReader> open(const std::filesystem::path& file, ArchiveFormat format);

  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  // The next entry, or nothing after the last one.
  Result<std::optional<ArchiveEntry>> next();
  // Fills `buffer` from the current entry as far as the entry goes; 0 at its end. A
  // damaged entry (a CRC mismatch among them) fails here.
  Result<std::size_t> read(std::span<char> buffer);
  // The next block of the current entry straight from the reader's own buffer, without a
  // copy; nothing at the entry's end. Fails like `read`.
  Result<std::optional<DataBlock>> next_block();

 private:
  struct Handle;
  explicit ArchiveReader(std::unique_ptr<Handle> handle);
  Error last_error(std::string_view fallback) const;
  // A zip entry name that is flagged UTF-8 but is not, with every ill-formed sequence
  // replaced by U+FFFD; nothing when the stored name cannot be told for certain.
  std::optional<std::string> repaired_zip_name(std::size_t index, std::int64_t size);

  std::unique_ptr<Handle> handle_;
};

// Opens `archive` and hands every entry in turn to `visit`, which may read the entry's
// data from the reader; the first failure, of the archive or of `visit`, ends the walk.
using EntryVisitor = std::function<Status(ArchiveReader&, const ArchiveEntry&)>;
Status for_each_entry(const std::filesystem::path& archive, ArchiveFormat format,
                      const EntryVisitor& visit);

}  // namespace ks::unpack

#pragma once

// Internal to unpack/: the steps behind unpack/unpack.hpp, seen only by the module's own
// files, the tests of its rules and the unpacking benchmark (which sets the 7z read
// block). The rest of the program calls unpack/unpack.hpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/file.hpp"
#include "unpack/unpack.hpp"

struct archive;
struct archive_entry;

namespace ks::unpack {

// ---- The formats (unpack_zip.cpp, unpack_7z.cpp) ----

// Progress is counted per chunk of these sizes, whatever size the data is read in.
inline constexpr std::size_t kZipChunk = 1'048'576;
inline constexpr std::size_t kSevenZipChunk = 1'024;

// The 7z data is read in blocks of `read_block` bytes (a multiple of kSevenZipChunk);
// events are the same for any block size, only the number of reader calls changes.
inline constexpr std::size_t kSevenZipReadBlock = kSevenZipChunk;

Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                  const ArchiveProgress& progress);
Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& target,
                 const ArchiveProgress& progress, std::size_t read_block = kSevenZipReadBlock);

// ---- Entry names (unpack_target.cpp) ----

// An archive's entry names are read as Windows paths ("/" and "\" both separate). A name
// is accepted only when it holds no NUL, starts with neither a drive or UNC prefix nor a
// separator, and never climbs above where it starts ("." counts 0, ".." counts -1).
bool is_acceptable_entry_name(std::string_view name);

// The accepted name as a path relative to the target folder, "." and ".." resolved by
// name, so that "a/../b" means "b" even when "a" never exists on disk. Empty when the
// name ends where it started. Nothing for a name that the rule rejects.
std::optional<std::filesystem::path> entry_relative_path(std::string_view name);

// Whether the stored name marks a folder entry (it ends with a separator).
bool names_folder(std::string_view name);

// ---- Reading an archive (unpack_reader.cpp, zip_stored_names.cpp) ----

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

// One entry of a zip archive's central directory, its name as the bytes stored.
struct StoredZipName {
  std::uint64_t local_offset;  // of the entry's local header
  std::uint64_t size;          // uncompressed
  std::string name;
};

// The central directory's entries in the order of their local headers, one per local
// header. The archive reader refuses an entry name that is flagged UTF-8 but is not; this
// gives the bytes back, so that the name can be repaired instead.
Result<std::vector<StoredZipName>> read_stored_zip_names(const std::filesystem::path& archive);

// ---- Writing under the target folder (unpack_target.cpp) ----

// A new regular file at an entry's path. Whatever stood at the path before (a file, or a
// link left by someone else) is replaced, never written through. Small writes are
// gathered so that the size of the archive's chunks does not set the size of the
// system's writes; large ones go straight from the caller's bytes.
class OutputFile {
 public:
  // Creates `name` in the open folder `folder`; `shown` names the file in errors.
  // `gather` is the caller's buffer for small writes, reused from file to file (one file
  // at a time); it must outlive the file.
  static Result<OutputFile> create(const platform::File& folder, const std::string& name,
                                   std::filesystem::path shown, std::vector<char>& gather);

  // Moving away closes the file that is replaced without writing what it gathered.
  OutputFile(OutputFile&& other) noexcept = default;
  OutputFile& operator=(OutputFile&& other) noexcept = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status write(std::span<const char> bytes);
  // Writes what is gathered and closes the file; its errors are the write's.
  Status close();

 private:
  OutputFile(platform::File file, std::filesystem::path path, std::vector<char>& gather);
  Status flush();
  Status write_through(std::span<const char> bytes);
  Error failure(const std::error_code& error) const;

  platform::File file_;
  std::filesystem::path path_;
  std::vector<char>* pending_;
};

// The target folder of one archive, as a chain of open folders. Every folder below the
// target is entered without following a link, so a link that someone placed inside the
// target (at any depth) can never lead a write outside it; the target itself and its
// ancestors are the caller's and are followed as usual. The folders of the last entry
// stay open, so that the next entry in the same folder walks no path again.
class TargetFolder {
 public:
  explicit TargetFolder(std::filesystem::path target) : target_(std::move(target)) {}

  // Makes the folder at `relative` (plain names only) and its missing ancestors; the
  // target itself is made when it is missing.
  Status make_folders(const std::filesystem::path& relative);
  // A new regular file at `relative`, its folders made first; see OutputFile.
  Result<OutputFile> create_file(const std::filesystem::path& relative, std::vector<char>& gather);

 private:
  struct OpenFolder {
    std::string name;
    platform::File folder;
  };

  // The descriptor of the folder at `relative`, made when missing.
  Result<const platform::File*> enter(const std::filesystem::path& relative);
  Status open_root();
  Result<platform::File> enter_child(const platform::File& parent, const std::string& name,
                                     const std::filesystem::path& shown) const;

  std::filesystem::path target_;
  platform::File root_;
  std::vector<OpenFolder> open_;  // from the target down to the last folder entered
};

// ---- Copying entries and counting progress (unpack_copy.cpp) ----

// Turns the bytes written from one archive into reports of the share written, at most one
// for every step of more than a tenth of the archive.
class UnpackProgress {
 public:
  UnpackProgress(const ArchiveProgress& report, std::uint64_t total)
      : report_(report), total_(total) {}

  // Counts a chunk that has been written and reports when the share moved by more than 0.1.
  void add(std::uint64_t bytes);
  // Reports the closing share reached, whatever was reported before.
  void finish();

 private:
  double ratio() const;
  void emit(double ratio) const;

  const ArchiveProgress& report_;
  std::uint64_t total_;
  std::uint64_t written_ = 0;
  double last_ = 0.0;
};

// How one entry's bytes travel: read in blocks of `read_block` (a multiple of
// `progress_chunk`), or straight from the reader's own blocks when it is empty; counted
// for progress in chunks of `progress_chunk` bytes of the entry, whatever the blocks are.
struct CopyPlan {
  std::optional<std::size_t> read_block;
  std::size_t progress_chunk;
};

// Writes the entries of one archive under its target folder. One writer serves the whole
// archive, so its buffers are allocated once.
class EntryWriter {
 public:
  EntryWriter(const std::filesystem::path& target, UnpackProgress& progress, CopyPlan plan);

  // Creates a folder (a path relative to the target) with all missing ancestors.
  Status make_folders(const std::filesystem::path& relative);
  // Writes the current entry of `reader` as a new regular file at `relative`, its
  // folders made first.
  Status write_file(ArchiveReader& reader, const ArchiveEntry& entry,
                    const std::filesystem::path& relative);

 private:
  Status copy_link_text(const ArchiveEntry& entry, OutputFile& file);
  Status copy_read_blocks(ArchiveReader& reader, OutputFile& file);
  Status copy_reader_blocks(ArchiveReader& reader, OutputFile& file);

  TargetFolder folder_;
  UnpackProgress& progress_;
  CopyPlan plan_;
  std::vector<char> read_buffer_;
  std::vector<char> gather_;
};

}  // namespace ks::unpack

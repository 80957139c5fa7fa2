/*
 * Wraps libarchive to walk the entries of a 7z or zip archive one at a time and turn each header
 * into an ArchiveEntry. The caller opens the reader for one format, then calls next before read or
 * next_block, which deliver the data of the entry last returned. A zip name that libarchive cannot
 * give at all is recovered from the archive's stored names, matched by the entry's position and
 * size. for_each_entry ties these steps into a single pass that stops at the first failure.
 */
#include "unpack/unpack_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <optional>
#include <vector>

#include "platform/thread_locale.hpp"
#include "platform/utf8.hpp"
#include "unpack/zip_stored_names.hpp"

namespace ks::unpack {
namespace {

constexpr std::size_t kOpenBlock = 1 << 20;

}  // namespace

struct ArchiveReader::Handle {
  std::filesystem::path file;
  ArchiveFormat format;
  std::size_t entries_seen = 0;
  std::optional<std::vector<StoredZipName>> stored_names;  // read when first needed
  // libarchive converts entry names to the thread's locale; under the "C" locale any name
  // outside ASCII fails.
  platform::ScopedUtf8ThreadLocale locale;
  std::unique_ptr<archive, decltype(&archive_read_free)> reader{archive_read_new(),
                                                                &archive_read_free};
};

ArchiveReader::ArchiveReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

Result<ArchiveReader> ArchiveReader::open(const std::filesystem::path& file, ArchiveFormat format) {
  auto handle = std::make_unique<Handle>();
  handle->file = file;
  handle->format = format;
  archive* a = handle->reader.get();
  if (a == nullptr) return fail("cannot allocate an archive reader");
  int set = format == ArchiveFormat::Zip ? archive_read_support_format_zip_seekable(a)
                                         : archive_read_support_format_7zip(a);
  if (set != ARCHIVE_OK) return fail(archive_error_string(a) ? archive_error_string(a) : "");
  // The reader is built before the file is opened so that last_error can read the message, and so
  // the handle is freed on the failure path.
  ArchiveReader reader(std::move(handle));
  if (archive_read_open_filename(a, file.c_str(), kOpenBlock) != ARCHIVE_OK) {
    return fail(reader.last_error("cannot open archive"));
  }
  return reader;
}

Error ArchiveReader::last_error(std::string_view fallback) const {
  const char* text = archive_error_string(handle_->reader.get());
  return Error(text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback));
}

Result<std::optional<ArchiveEntry>> ArchiveReader::next() {
  archive* a = handle_->reader.get();
  archive_entry* raw = nullptr;
  int status = archive_read_next_header(a, &raw);
  if (status == ARCHIVE_EOF) return std::optional<ArchiveEntry>{};
  // Warnings are let through; only the statuses that compare below ARCHIVE_WARN end the walk.
  if (status < ARCHIVE_WARN) return fail(last_error("cannot read archive entry"));

  // The counter advances for every header returned, so it gives the entry's position in reading
  // order, which repaired_zip_name uses as an index into the stored names.
  const std::size_t index = handle_->entries_seen++;
  const char* name = archive_entry_pathname_utf8(raw);
  if (name == nullptr) name = archive_entry_pathname(raw);
  std::optional<std::string> repaired;
  if (name == nullptr) repaired = repaired_zip_name(index, archive_entry_size(raw));
  if (name == nullptr && !repaired) return fail(last_error("cannot read archive entry name"));

  ArchiveEntry entry;
  // A name read without a declared encoding is taken as UTF-8 too, repaired alike.
  entry.name = repaired ? std::move(*repaired) : platform::to_lossy_utf8(name);
  entry.folder = archive_entry_filetype(raw) == AE_IFDIR;
  entry.encrypted = archive_entry_is_data_encrypted(raw) != 0;
  // A negative size is taken as 0, so the unsigned size cannot wrap.
  entry.size =
      archive_entry_size(raw) > 0 ? static_cast<std::uint64_t>(archive_entry_size(raw)) : 0;
  const char* link = archive_entry_symlink_utf8(raw);
  if (link == nullptr) link = archive_entry_symlink(raw);
  if (archive_entry_filetype(raw) == AE_IFLNK && link != nullptr) {
    entry.link = true;
    entry.link_text = link;
    // The size becomes the text's length because that text is what copy_link_text writes and
    // counts, so the progress total and the bytes counted agree.
    entry.size = entry.link_text.size();
  }
  return entry;
}

std::optional<std::string> ArchiveReader::repaired_zip_name(std::size_t index, std::int64_t size) {
  if (handle_->format != ArchiveFormat::Zip) return std::nullopt;
  if (!handle_->stored_names) {
    auto names = read_stored_zip_names(handle_->file);
    // A failure to read the stored names is cached as an empty list, so reading is tried once and
    // every later lookup returns nothing.
    handle_->stored_names = names ? std::move(*names) : std::vector<StoredZipName>{};
  }
  const auto& names = *handle_->stored_names;
  // Only a name that the reader could not take because it is not UTF-8 is repaired, and
  // only when the directory's entry is this one by its size as well as its place.
  if (index >= names.size() || platform::is_valid_utf8(names[index].name) ||
      static_cast<std::int64_t>(names[index].size) != size) {
    return std::nullopt;
  }
  return platform::to_lossy_utf8(names[index].name);
}

Result<std::size_t> ArchiveReader::read(std::span<char> buffer) {
  la_ssize_t n = archive_read_data(handle_->reader.get(), buffer.data(), buffer.size());
  if (n < 0) return fail(last_error("cannot read archive entry data"));
  return static_cast<std::size_t>(n);
}

Result<std::optional<DataBlock>> ArchiveReader::next_block() {
  const void* data = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  int status = archive_read_data_block(handle_->reader.get(), &data, &size, &offset);
  if (status == ARCHIVE_EOF) return std::optional<DataBlock>{};
  // Unlike next, any status below ARCHIVE_OK fails here, warnings included.
  if (status < ARCHIVE_OK) return fail(last_error("cannot read archive entry data"));
  return DataBlock{static_cast<std::uint64_t>(offset),
                   std::span<const char>(static_cast<const char*>(data), size)};
}

Status for_each_entry(const std::filesystem::path& archive, ArchiveFormat format,
                      const EntryVisitor& visit) {
  auto reader = ArchiveReader::open(archive, format);
  if (!reader) return fail(reader.error());
  for (;;) {
    auto entry = reader->next();
    if (!entry) return fail(entry.error());
    if (!*entry) return {};
    // Data the visitor leaves unread is skipped by libarchive when the next header is read, so the
    // totals pass can visit entries without reading them.
    if (auto done = visit(*reader, **entry); !done) return done;
  }
}

}  // namespace ks::unpack

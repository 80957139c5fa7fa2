#include "unpack/unpack_7z.hpp"

#include "unpack/unpack_copy.hpp"
#include "unpack/unpack_reader.hpp"
#include "unpack/unpack_target.hpp"

namespace ks::unpack {
namespace {

// Whether the pass writes the entry's bytes: a file whose name the rule accepts and that
// resolves below the target.
bool writes_7z_file(const ArchiveEntry& entry) {
  if (entry.folder) return false;
  auto relative = entry_relative_path(entry.name);
  return relative && !relative->empty();
}

Result<std::uint64_t> seven_zip_total(const std::filesystem::path& archive) {
  // Walking the headers alone decompresses nothing: the sizes come from the archive's
  // header block. Only what is written counts, so that skipping an entry cannot keep the
  // archive's share below complete.
  std::uint64_t total = 0;
  auto walked = for_each_entry(archive, ArchiveFormat::SevenZip,
                               [&](ArchiveReader&, const ArchiveEntry& entry) -> Status {
                                 if (writes_7z_file(entry)) total += entry.size;
                                 return {};
                               });
  if (!walked) return fail(walked.error());
  return total;
}

// One entry of the pass: a skipped name goes on; a folder entry makes only its parent,
// so an empty folder of the archive appears only once a file is written into it.
Status extract_7z_entry(ArchiveReader& reader, const ArchiveEntry& entry, EntryWriter& writer) {
  auto relative = entry_relative_path(entry.name);
  if (!relative) return {};
  if (relative->empty()) return {};
  if (auto made = writer.make_folders(relative->parent_path()); !made) return made;
  if (entry.folder) return {};
  return writer.write_file(reader, entry, *relative);
}

}  // namespace

Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& target,
                 const ArchiveProgress& report, std::size_t read_block) {
  auto total = seven_zip_total(archive);
  if (!total) return fail(total.error());
  UnpackProgress progress(report, *total);
  EntryWriter writer(target, progress, {read_block, kSevenZipChunk});
  return for_each_entry(archive, ArchiveFormat::SevenZip,
                        [&](ArchiveReader& reader, const ArchiveEntry& entry) {
                          return extract_7z_entry(reader, entry, writer);
                        });
}

}  // namespace ks::unpack

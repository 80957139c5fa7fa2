#include "util/unpack_copy.hpp"
#include "util/unpack_entry_name.hpp"
#include "util/unpack_formats.hpp"
#include "util/unpack_reader.hpp"

namespace ks::util {
namespace {

Result<std::uint64_t> seven_zip_total(const std::filesystem::path& archive) {
  // Walking the headers alone decompresses nothing: the sizes come from the archive's
  // header block.
  std::uint64_t total = 0;
  auto walked = for_each_entry(archive, ArchiveFormat::SevenZip,
                               [&](ArchiveReader&, const ArchiveEntry& entry) -> Status {
                                 if (!entry.folder) total += entry.size;
                                 return {};
                               });
  if (!walked) return fail(walked.error());
  return total;
}

// One entry of the pass: a skipped name goes on; a folder entry makes only its parent,
// so an empty folder of the archive appears only once a file is written into it.
Status extract_7z_entry(ArchiveReader& reader, const ArchiveEntry& entry,
                        const std::filesystem::path& target, UnpackProgress& progress,
                        std::size_t read_block) {
  auto relative = entry_relative_path(entry.name);
  if (!relative) return {};
  std::filesystem::path out = target / *relative;
  if (relative->empty()) return {};
  if (auto made = make_folders(out.parent_path()); !made) return made;
  if (entry.folder) return {};
  return write_entry_file(reader, entry, out, progress, {read_block, kSevenZipChunk});
}

}  // namespace

Status unpack_7z(const std::filesystem::path& archive, const std::filesystem::path& target,
                 const ExtractProgress& context, std::size_t read_block) {
  auto total = seven_zip_total(archive);
  if (!total) return fail(total.error());
  UnpackProgress progress(context, *total);
  return for_each_entry(archive, ArchiveFormat::SevenZip,
                        [&](ArchiveReader& reader, const ArchiveEntry& entry) {
                          return extract_7z_entry(reader, entry, target, progress, read_block);
                        });
}

}  // namespace ks::util

#include <fmt/format.h>

#include "util/unpack_copy.hpp"
#include "util/unpack_entry_name.hpp"
#include "util/unpack_formats.hpp"
#include "util/unpack_reader.hpp"

namespace ks::util {
namespace {

Error encrypted_entry(const ArchiveEntry& entry) {
  return Error(fmt::format("encrypted entry is not supported: {}", entry.name));
}

// The bytes of every entry, the ones that the name rule will skip included. An entry
// that cannot be opened fails the whole archive before anything is written.
Result<std::uint64_t> zip_total(const std::filesystem::path& archive) {
  std::uint64_t total = 0;
  auto walked = for_each_entry(archive, ArchiveFormat::Zip,
                               [&](ArchiveReader&, const ArchiveEntry& entry) -> Status {
                                 if (entry.encrypted) return fail(encrypted_entry(entry));
                                 total += entry.size;
                                 return {};
                               });
  if (!walked) return fail(walked.error());
  return total;
}

Status unpack_zip_entry(ArchiveReader& reader, const ArchiveEntry& entry,
                        const std::filesystem::path& target, UnpackProgress& progress) {
  if (entry.encrypted) return fail(encrypted_entry(entry));
  auto relative = entry_relative_path(entry.name);
  if (!relative) return {};
  std::filesystem::path out = target / *relative;
  if (names_folder(entry.name) || entry.folder) return make_folders(out);
  // A file name that resolves to the target itself names nothing that could be written.
  if (relative->empty()) return {};
  if (auto made = make_folders(out.parent_path()); !made) return made;
  return write_entry_file(reader, entry, out, progress, {kZipChunk, kZipChunk});
}

}  // namespace

Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                  const ExtractProgress& context) {
  auto total = zip_total(archive);
  if (!total) return fail(total.error());
  UnpackProgress progress(context, *total);
  auto unpacked = for_each_entry(archive, ArchiveFormat::Zip,
                                 [&](ArchiveReader& reader, const ArchiveEntry& entry) {
                                   return unpack_zip_entry(reader, entry, target, progress);
                                 });
  if (!unpacked) return unpacked;
  progress.finish();
  return {};
}

}  // namespace ks::util

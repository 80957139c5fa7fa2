#include "unpack/unpack_zip.hpp"

#include <fmt/format.h>

#include "unpack/unpack_copy.hpp"
#include "unpack/unpack_reader.hpp"
#include "unpack/unpack_target.hpp"

namespace ks::unpack {
namespace {

Error encrypted_entry(const ArchiveEntry& entry) {
  return Error(fmt::format("encrypted entry is not supported: {}", entry.name));
}

// Where an entry's bytes go, relative to the target; nothing for an entry that writes no
// file (a folder, or a name that the rule skips or that resolves to the target itself).
std::optional<std::filesystem::path> zip_file_path(const ArchiveEntry& entry) {
  if (names_folder(entry.name) || entry.folder) return std::nullopt;
  auto relative = entry_relative_path(entry.name);
  if (!relative || relative->empty()) return std::nullopt;
  return relative;
}

// The bytes of the entries that will be written: a skipped entry counted here would keep
// the archive's share below complete for ever. An entry that cannot be opened fails the
// whole archive before anything is written.
Result<std::uint64_t> zip_total(const std::filesystem::path& archive) {
  std::uint64_t total = 0;
  auto walked = for_each_entry(archive, ArchiveFormat::Zip,
                               [&](ArchiveReader&, const ArchiveEntry& entry) -> Status {
                                 if (entry.encrypted) return fail(encrypted_entry(entry));
                                 if (zip_file_path(entry)) total += entry.size;
                                 return {};
                               });
  if (!walked) return fail(walked.error());
  return total;
}

Status unpack_zip_entry(ArchiveReader& reader, const ArchiveEntry& entry, EntryWriter& writer) {
  if (entry.encrypted) return fail(encrypted_entry(entry));
  if (auto file = zip_file_path(entry)) return writer.write_file(reader, entry, *file);
  auto relative = entry_relative_path(entry.name);
  if (!relative) return {};
  if (names_folder(entry.name) || entry.folder) return writer.make_folders(*relative);
  // A file name that resolves to the target itself names nothing that could be written.
  return {};
}

}  // namespace

Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                  const ArchiveProgress& report) {
  auto total = zip_total(archive);
  if (!total) return fail(total.error());
  UnpackProgress progress(report, *total);
  // Zip entries are written straight from the reader's blocks: no buffer of our own.
  EntryWriter writer(target, progress, {std::nullopt, kZipChunk});
  auto unpacked = for_each_entry(archive, ArchiveFormat::Zip,
                                 [&](ArchiveReader& reader, const ArchiveEntry& entry) {
                                   return unpack_zip_entry(reader, entry, writer);
                                 });
  if (!unpacked) return unpacked;
  progress.finish();
  return {};
}

}  // namespace ks::unpack

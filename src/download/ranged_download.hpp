#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/records.hpp"
#include "download/file_version.hpp"
#include "download/internal.hpp"
#include "download/part_plan.hpp"
#include "download/shared_file.hpp"
#include "runtime/channel.hpp"

// Internal to download/ (ranged_download.cpp): the size request, the parts of one file and
// their transfer.
namespace ks::download {

// The display text of every failure of a download itself.
inline constexpr const char* kDownloadError = "download error";

inline constexpr std::uint32_t kSizeAttempts = 3;

// The file's size and version from the head of a GET (its body is never read). Nothing
// for an answer outside 2xx, an encoded answer, a negative size, or three requests
// without an answer.
std::optional<RemoteFile> probe_remote_file(const FileSource& source);

// Failed attempts a part makes before it gives up.
inline constexpr std::uint32_t kPartAttempts = 3;

enum class PartOutcome : std::uint8_t {
  Complete,    // every byte of the range is in the file
  GaveUp,      // three attempts failed; the rest of the range is missing
  Superseded,  // another part took the file whole: its stream writes this range too
};

// Fetches one byte range into the shared file as `writer`, resuming from the first missing
// byte after a failure, and sends the length of every chunk written. Once the size request
// stated the size, the part is complete only when its whole range is written from answers
// that agree with that size. An answer of another version of the file discards the shared
// file, and every part then stops, unless the part is the file's one stream, which begins
// again from the first byte. In FetchMode::WholeAnswer the part is that stream from the
// start. Fails only when the file cannot be written or the count channel is closed.
Result<PartOutcome> download_part(PartRange range, SharedFile::Writer writer,
                                  FileTransfer transfer);

// Why a download gave no file.
struct DownloadFailure {
  Error error;
  // Another version of the file answered than the size request's: ranged parts could only
  // put two together, so the next attempt asks for one whole-file answer.
  bool file_changed = false;
};
using TransferStatus = std::expected<void, DownloadFailure>;
using FileResult = std::expected<std::string, DownloadFailure>;

// Splits the file into parts (one stream in FetchMode::WholeAnswer), creates (or empties)
// the destination and runs one task per part, all at once, writing into the one file; a
// file known to be empty needs no part. Fails with the file's creation error, the failure
// of a part task that ended abnormally, or, once every part has ended, when any part that
// was not superseded failed or gave up: a file with a hole is never a finished download. A
// file that changed on the server meanwhile is removed.
TransferStatus download_parts(const FileSource& source, const RemoteFile& remote,
                              const std::filesystem::path& destination,
                              runtime::Sender<WrittenBytes> counts);

// Brings the file at the source's address into `folder` (which must exist) as `name`, in
// up to four parallel ranged parts, or as one stream in the source's whole-answer mode.
// While it runs, sends `key` with the running byte count of this transfer. Returns the
// written file's path once every part has finished; "download error" when the size
// request failed or any byte of the file is missing, and before any request when `name`
// is not one plain entry of the folder; "channel closed" when progress can no longer be
// sent.
FileResult download_file_as(const std::string& key, const FileSource& source,
                            const std::filesystem::path& folder, const std::string& name,
                            runtime::Sender<DownloadProgress> progress);

}  // namespace ks::download

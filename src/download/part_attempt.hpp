#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "download/file_version.hpp"
#include "download/internal.hpp"
#include "download/part_plan.hpp"
#include "download/shared_file.hpp"

// Internal to download/ (part_attempt.cpp): one request for the bytes a part still misses.
namespace ks::download {

// Where a part stands between its attempts.
struct PartCursor {
  PartRange range;           // the whole file once the part is the file's one stream
  std::uint64_t offset = 0;  // the first byte still missing
  // The file's one stream: this part alone writes, and it begins (again) from the first
  // byte with a whole-file answer.
  bool whole_stream = false;
  // What the answers must agree with: the size request's version, and for a stream the
  // version of the answer that began it.
  FileVersion version;
};

struct AttemptDone {};
struct AttemptSuperseded {};  // another part took the file whole
struct AttemptFailed {
  PartCursor next;                    // where the next attempt starts
  std::optional<std::string> reason;  // nothing when the client gave no reason
};
using AttemptResult = std::variant<AttemptDone, AttemptSuperseded, AttemptFailed, Error>;

// One request for the bytes the part still misses, written into the shared file as
// `writer`. A whole-file answer, to whichever part it comes, is the file from its first
// byte: the part takes the file whole and writes all of it as the file's one stream.
AttemptResult run_part_attempt(const PartCursor& cursor, SharedFile::Writer writer,
                               const FileTransfer& transfer);

}  // namespace ks::download

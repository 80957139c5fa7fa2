#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "download/download.hpp"
#include "download/shared_file.hpp"
#include "net/http_client.hpp"
#include "runtime/channel.hpp"

// Internal to download/: the rules and steps behind download/download.hpp, declared here
// for the module's own files and the tests of its rules. No other module includes it.
namespace ks::download {

// ---- Naming (cache_names.cpp) ----

// The last segment of the address's path, percent-escapes kept; empty when the path ends
// in "/". Nothing for an address that does not parse or has no path segments.
std::optional<std::string> file_name_from_url(std::string_view url);

// ---- Planning the parts and judging their answers (part_plan.cpp) ----

// Files up to this size come in one stream; larger ones are split.
inline constexpr std::uint64_t kSinglePartLimit = 52'428'800;
// The size a part aims at when a file is split.
inline constexpr std::uint64_t kPieceSize = 31'457'280;
inline constexpr std::uint32_t kMaxParts = 4;

struct PartPlan {
  std::uint32_t parts = 1;
  std::uint64_t part_size = 0;
  friend bool operator==(const PartPlan&, const PartPlan&) = default;
};

// One part's byte range, both ends inclusive. `reaches_file_end` marks the part that
// runs to the last byte of the file: while the file's size is unknown, a partial answer
// to it that does not state the size either finishes it wherever its range ends.
struct PartRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool reaches_file_end = false;
  friend bool operator==(const PartRange&, const PartRange&) = default;
};

// A total of 0 means the server did not state the size.
PartPlan plan_parts(std::uint64_t total);

// The ranges of every part, in order. The arithmetic wraps on purpose: an unknown size
// (0) gives one part that ends at the largest 64-bit value, so it asks for everything.
std::vector<PartRange> part_ranges(std::uint64_t total);

// The range of the whole file, as one part that fetched all of it would hold it.
PartRange whole_file_range(std::uint64_t total);

// "bytes=OFFSET-END"; an end of 0 is sent open ("bytes=OFFSET-"), asking for the rest.
std::string range_header_value(std::uint64_t offset, std::uint64_t end);

// A Content-Range value of a partial answer: "bytes FIRST-LAST/LENGTH", where LENGTH
// may be "*" when the server does not know the file's size.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete_length;
  friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// Nothing for anything but a well-formed byte range with FIRST <= LAST (an
// unsatisfied-range answer, "bytes */LENGTH", carries no range either).
std::optional<ContentRange> parse_content_range(std::string_view value);

// What one attempt of a part asked for.
struct PartRequest {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // inclusive; 0 was sent as an open range
  bool reaches_file_end = false;
  std::uint64_t file_size = 0;  // from the size request; 0 when the server did not state it

  bool size_known() const { return file_size != 0; }
  // The last byte the request can be answered with: the planned end once the size is known.
  std::uint64_t last_asked() const;
};

// How much of an answer's body may be written, and what its clean end means.
struct AcceptedAnswer {
  std::uint64_t last_byte = 0;  // no body byte beyond this index may be written
  bool whole_file = false;      // a 200: the body is the file, however long it turns out
  bool finishes_part = false;   // delivering through last_byte completes the part
};

// Accepts a partial answer only for exactly the offset asked and no byte past the end
// asked; anything else would put foreign bytes into the file. A whole-file answer is the
// file from its first byte, to whichever part it comes (that part becomes the file's one
// stream, see run_part_attempt), so it is accepted as the whole file whatever was asked.
// Once the size is known, an answer that states another size (the total of Content-Range,
// the Content-Length of a whole file) is refused, and only the planned end finishes a
// part. The error explains the refusal.
Result<AcceptedAnswer> judge_part_answer(const net::ResponseHead& head, const PartRequest& request);

// The Content-Encoding of an answer whose body is not the file's bytes as they are;
// nothing when the answer names no coding but "identity".
std::optional<std::string> body_encoding(const net::ResponseHead& head);

// ---- The file's version on the server (file_version.cpp) ----

// What tells one version of the server's file from another, as the size request's answer
// stated it: its ETag, else its Last-Modified date. A server that states neither gives a
// version that never sees a change.
class FileVersion {
 public:
  static FileVersion from_head(const net::ResponseHead& head);

  // The If-Range value under which a server answers a range of this version only, and the
  // whole current file otherwise. Only a strong ETag may serve: a weak one never matches
  // there, and a date is trusted only under rules a client cannot check.
  std::optional<std::string> if_range() const;

  // Why `head` belongs to another version; nothing when it shows this version or states no
  // validator of the kind held, which cannot tell. ETags compare by their opaque part, so
  // a tag that only became weak is the same version.
  std::optional<std::string> change_in(const net::ResponseHead& head) const;

 private:
  std::optional<std::string> etag_;
  std::optional<std::string> last_modified_;
};

// What the size request learnt about the file.
struct RemoteFile {
  std::optional<std::uint64_t> size;  // nothing when the server did not state it
  FileVersion version;

  // The size the parts are planned with, where 0 stands for "not stated".
  std::uint64_t planned_total() const { return size.value_or(0); }
  // A stated size of 0 is a complete file already: there is no byte to ask for.
  bool known_empty() const { return size == 0u; }
};

// ---- Transferring the parts (ranged_download.cpp) ----

// The display text of every failure of a download itself.
inline constexpr const char* kDownloadError = "download error";

inline constexpr std::uint32_t kSizeAttempts = 3;

// Every request of a download asks for the file's bytes as they are: an encoded body has
// another length and other bytes than the ranges of the file.
inline constexpr std::string_view kIdentityEncoding = "identity";

// How a download asks for the file's bytes.
enum class FetchMode : std::uint8_t {
  // Up to four ranged parts, each resumed where it broke off; an answer of another version
  // than the size request's discards the file.
  Ranged,
  // One stream that begins with one whole-file answer, so that all of it is of one version;
  // a resume that meets another version begins the stream again from the first byte.
  WholeAnswer,
};

// Where one file comes from and how to ask for it: the same for the size request and for
// every request of every part.
struct FileSource {
  net::HttpClient client;
  std::string url;
  net::Headers extra_headers;  // sent after our own, in their order
  FetchMode mode = FetchMode::Ranged;
};

// Our own headers of a request, "Accept-Encoding: identity" among them, then the caller's
// in their order.
net::Headers request_headers(net::Headers own, const net::Headers& extra_headers);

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

// What every part of one file works with; each part task holds its own copy.
struct FileTransfer {
  FileSource source;
  RemoteFile remote;  // what the size request stated
  std::shared_ptr<SharedFile> file;
  runtime::Sender<WrittenBytes> counts;  // every chunk written, with its stream
};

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

// ---- The component's file (component_download.cpp) ----

// The digest of `file` of the kind expected, in its form: lower-case hexadecimal MD5, or
// padded base64 SHA-512. Empty when the file cannot be read, which never equals a digest.
std::string component_digest(const std::filesystem::path& file, DigestKind kind);

// The address of one download attempt: `url` with the version as one more query pair,
// "t=<version>", so that a cache between us and the host never serves another version's
// file. A query of the host's own (a signature) keeps its bytes; the fragment stays last.
// An address that does not parse gets "?t=<version>" as written, and fails as itself.
std::string versioned_address(const std::string& url, const std::string& version);

struct AlternateAddress {
  std::string href;
  bool host_replaced = false;  // false: the parser refused the host, the address is unchanged
};

// `url` in the parser's normal form with its host replaced by `host` (which may carry a
// port); path, query and fragment stay, and a login stays only where the host and port do
// (the feed's login is no business of the alternate host). Nothing when `url` does not
// parse.
std::optional<AlternateAddress> alternate_address(const std::string& url, const std::string& host);

// Copies a component that lives in a local folder into the download folder as `name`,
// its role unless that clashes (see cache_file_names), replacing an older copy. A name
// that is not a plain file name is refused, so that nothing lands outside the folder.
Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& name);

// ---- Progress (progress.cpp) ----

// The running byte count of one download: the bytes written under the file's latest
// stream. A newer stream writes the file again from its first byte, so its count starts
// from zero, and the counts of an older one that arrive late are void.
class TransferCount {
 public:
  // The count once `written` is added; nothing when it belongs to an older stream.
  std::optional<std::uint64_t> add(WrittenBytes written);

 private:
  std::uint32_t stream_ = 0;
  std::uint64_t bytes_ = 0;
};

// The latest byte count of each role. A new transfer of a role starts again from zero,
// so its count replaces the old one instead of adding to it.
class ProgressTally {
 public:
  explicit ProgressTally(std::uint64_t total) : total_(total) {}

  // Stores the count and returns the sum over all roles, capped at the total.
  std::uint64_t record(const std::string& role, std::uint64_t bytes);

  std::uint64_t total() const { return total_; }

 private:
  std::unordered_map<std::string, std::uint64_t> latest_;
  std::uint64_t total_;
};

// Percentage of `done` in `total`: quotient first, then times 100, so 29 of 100 gives
// 28.999999999999996. A total of 0 gives NaN, which the page receives as null.
double progress_percent(std::uint64_t done, std::uint64_t total);

}  // namespace ks::download

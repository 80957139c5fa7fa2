#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
// runs to the last byte of the file, the only one a whole-file answer can serve.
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
// asked, and a whole-file answer only when the part asked for the whole file; anything
// else would put foreign bytes into the file. Once the size is known, an answer that
// states another size (the total of Content-Range, the Content-Length of a whole file) is
// refused too, and only the planned end finishes a part. The error explains the refusal.
Result<AcceptedAnswer> judge_part_answer(const net::ResponseHead& head, const PartRequest& request);

// A Content-Length value read as a signed 64-bit decimal ("+" or "-" allowed, nothing
// else); a missing or unreadable value counts as 0, "size not stated".
std::int64_t stated_length(std::optional<std::string_view> value);

// ---- Transferring the parts (ranged_download.cpp) ----

inline constexpr std::uint32_t kSizeAttempts = 3;

// The file's size from the head of a GET (its body is never read): 0 when the server does
// not state it, -1 for an answer outside 2xx or three requests without an answer.
std::int64_t get_total_size(const net::HttpClient& client, const std::string& url,
                            const net::Headers& extra_headers);

// Failed attempts a part makes before it gives up.
inline constexpr std::uint32_t kPartAttempts = 3;

enum class PartOutcome : std::uint8_t {
  Complete,  // every byte of the range is in the file
  GaveUp,    // three attempts failed; the rest of the range is missing
};

// Fetches one byte range into the shared file, resuming from the first missing byte
// after a failure, and sends the length of every chunk written. `file_size` is the size
// the size request stated (0: not stated); once known, the part is complete only when
// its whole range is written from answers that agree with that size. Fails only when
// the file cannot be written or the count channel is closed.
Result<PartOutcome> download_part(PartRange range, std::uint64_t file_size, net::HttpClient client,
                                  std::shared_ptr<SharedFile> file,
                                  runtime::Sender<std::uint64_t> counts, std::string url,
                                  net::Headers extra_headers);

// Splits the file into parts, creates (or empties) the destination and runs one task per
// part, all at once, writing into the one file. Fails with the file's creation error, the
// failure of a part task that ended abnormally, or, once every part has ended, when any
// part failed or gave up: a file with a hole is never a finished download.
Status download_parts(std::filesystem::path destination, std::uint64_t total, std::string url,
                      net::Headers extra_headers, net::HttpClient client,
                      runtime::Sender<std::uint64_t> counts);

// download_file with the file named `name` in the folder whatever the address's last
// segment is; a name that is not one plain entry of the folder fails before any request.
Result<std::string> download_file_as(const std::string& key, const std::string& url,
                                     const std::filesystem::path& folder, const std::string& name,
                                     const net::HttpClient& client,
                                     const net::Headers& extra_headers,
                                     runtime::Sender<DownloadProgress> progress);

// ---- The component's file (component_download.cpp) ----

// The digest of `file` in the form `expected` is written in: lower-case hexadecimal MD5
// for a 32-character digest, padded base64 SHA-512 for any other. Empty when the file
// cannot be read, which never equals a digest.
std::string component_digest(const std::filesystem::path& file, const std::string& expected);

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
// port); path, query and fragment stay. Nothing when `url` does not parse.
std::optional<AlternateAddress> alternate_address(const std::string& url, const std::string& host);

// Copies a component that lives in a local folder into the download folder as `name`,
// its role unless that clashes (see cache_file_names), replacing an older copy. A name
// that is not a plain file name is refused, so that nothing lands outside the folder.
Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& name);

// ---- Progress (progress.cpp) ----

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

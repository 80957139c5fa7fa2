#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "net/http_client.hpp"

// Internal to download/ (part_plan.cpp): planning the parts and judging their answers.
namespace ks::download {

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

}  // namespace ks::download

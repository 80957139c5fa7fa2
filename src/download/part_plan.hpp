#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace ks::download

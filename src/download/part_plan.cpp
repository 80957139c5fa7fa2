#include "download/part_plan.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ks::download {

PartPlan plan_parts(std::uint64_t total) {
  if (total <= kSinglePartLimit) return {1, total};
  const std::uint64_t pieces = (total + kPieceSize - 1) / kPieceSize;
  const auto parts = static_cast<std::uint32_t>(std::min<std::uint64_t>(pieces, kMaxParts));
  return {parts, (total + parts - 1) / parts};
}

std::vector<PartRange> part_ranges(std::uint64_t total) {
  const PartPlan plan = plan_parts(total);
  std::vector<PartRange> ranges;
  ranges.reserve(plan.parts);
  for (std::uint32_t i = 0; i < plan.parts; ++i) {
    const bool last = i + 1 == plan.parts;
    const std::uint64_t start = plan.part_size * i;
    const std::uint64_t end = (last ? total : plan.part_size * (i + 1)) - 1;
    ranges.push_back({start, end, last});
  }
  return ranges;
}

std::string range_header_value(std::uint64_t offset, std::uint64_t end) {
  if (end == 0) return fmt::format("bytes={}-", offset);
  return fmt::format("bytes={}-{}", offset, end);
}

}  // namespace ks::download

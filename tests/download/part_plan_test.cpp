/*
 * Tests plan_parts and part_ranges, which split a total size into at most four consecutive
 * inclusive byte ranges with only the last marked as last, and range_header_value, which writes a
 * Range header value. One table pins the part counts at each size threshold. A second test checks
 * that sizes near those thresholds still cover every byte exactly once.
 */
#include "download/part_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace ks::download {
namespace {

// The plan is the part count and the part size; each range is its first byte, inclusive last byte
// and last-part flag.
struct PlanCase {
  std::uint64_t total;
  PartPlan plan;
  std::vector<PartRange> ranges;
};

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Up to 52,428,800 bytes gives one part, up to 62,914,560 two, up to 94,371,840 three, and four
// beyond. The part size is the rounded-up quotient, e.g. 62,914,561 / 3 gives 20,971,521, and the
// last part takes what remains. A zero total still plans one open range, 0 to kMax.
TEST(PartPlan, SplitsBySizeWithAtMostFourParts) {
  const std::vector<PlanCase> cases = {
      {0, {1, 0}, {{0, kMax, true}}},
      {1, {1, 1}, {{0, 0, true}}},
      {52'428'800, {1, 52'428'800}, {{0, 52'428'799, true}}},
      {52'428'801, {2, 26'214'401}, {{0, 26'214'400, false}, {26'214'401, 52'428'800, true}}},
      {62'914'560, {2, 31'457'280}, {{0, 31'457'279, false}, {31'457'280, 62'914'559, true}}},
      {62'914'561,
       {3, 20'971'521},
       {{0, 20'971'520, false}, {20'971'521, 41'943'041, false}, {41'943'042, 62'914'560, true}}},
      {94'371'840,
       {3, 31'457'280},
       {{0, 31'457'279, false}, {31'457'280, 62'914'559, false}, {62'914'560, 94'371'839, true}}},
      {94'371'841,
       {4, 23'592'961},
       {{0, 23'592'960, false},
        {23'592'961, 47'185'921, false},
        {47'185'922, 70'778'882, false},
        {70'778'883, 94'371'840, true}}},
      {1'000'000'000,
       {4, 250'000'000},
       {{0, 249'999'999, false},
        {250'000'000, 499'999'999, false},
        {500'000'000, 749'999'999, false},
        {750'000'000, 999'999'999, true}}},
      {10'737'418'240,
       {4, 2'684'354'560},
       {{0, 2'684'354'559, false},
        {2'684'354'560, 5'368'709'119, false},
        {5'368'709'120, 8'053'063'679, false},
        {8'053'063'680, 10'737'418'239, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(plan_parts(c.total), c.plan);
    EXPECT_EQ(part_ranges(c.total), c.ranges);
  }
}

// Each range must start one past the previous end and not be empty, and the last must end at total
// − 1. For 3,000,000,007, the parts are 750,000,002 bytes and the last is one byte shorter.
TEST(PartPlan, RangesCoverEveryByteOnceForSizesAroundTheLimits) {
  for (std::uint64_t total : {52'428'799ULL, 52'428'802ULL, 62'914'559ULL, 94'371'839ULL,
                              94'371'842ULL, 125'829'121ULL, 3'000'000'007ULL}) {
    SCOPED_TRACE(total);
    const auto ranges = part_ranges(total);
    std::uint64_t next = 0;
    for (const auto& range : ranges) {
      EXPECT_EQ(range.start, next);
      EXPECT_LE(range.start, range.end);
      next = range.end + 1;
    }
    EXPECT_EQ(next, total);
  }
}

// Only an end of 0 gives an open range. A kMax end is written out in full digits.
TEST(PartPlan, RangeHeaderIsOpenOnlyForEndZero) {
  struct Case {
    std::uint64_t offset;
    std::uint64_t end;
    const char* value;
  };
  const Case cases[] = {
      {0, 0, "bytes=0-"},
      {0, kMax, "bytes=0-18446744073709551615"},
      {1000, 26'214'400, "bytes=1000-26214400"},
      {26'214'401, 52'428'800, "bytes=26214401-52428800"},
  };
  for (const auto& c : cases) EXPECT_EQ(range_header_value(c.offset, c.end), c.value);
}

}  // namespace
}  // namespace ks::download

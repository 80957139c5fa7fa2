/*
 * Checks parse_content_range against a table of header texts, expecting a value only for a
 * well-formed byte range. A range is well formed when its first byte is not past its last and the
 * stated total, unless it is "*", exceeds the last byte.
 */
#include "download/part_plan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ks::download {
namespace {

TEST(ContentRange, ParsesOnlyWellFormedByteRanges) {
  struct Case {
    const char* text;
    std::optional<ContentRange> expected;
  };
  // The third and tenth rows test the ends of std::uint64_t: its largest value is accepted as a
  // total, and one past it is rejected. The unit is matched without regard to case, but a doubled
  // space is rejected.
  const std::vector<Case> cases = {
      {"bytes 0-99/100", ContentRange{0, 99, 100}},
      {"Bytes 5-9/*", ContentRange{5, 9, std::nullopt}},
      {"bytes 0-18446744073709551614/18446744073709551615",
       ContentRange{0, 18446744073709551614ULL, 18446744073709551615ULL}},
      {"bytes */100", std::nullopt},
      {"bytes 9-5/100", std::nullopt},
      {"bytes 0-99/99", std::nullopt},
      {"bytes 0-99/100x", std::nullopt},
      {"bytes 0-99", std::nullopt},
      {"bytes -1-99/100", std::nullopt},
      {"bytes 0-18446744073709551616/*", std::nullopt},
      {"items 0-9/10", std::nullopt},
      {"bytes  0-9/10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the text of a failing row, so one bad case in the table shows which it was.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_content_range(c.text), c.expected);
  }
}

}  // namespace
}  // namespace ks::download

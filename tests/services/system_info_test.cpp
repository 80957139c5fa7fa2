/*
 * Tests the services that turn a byte count into a decimal figure of billions and write OS,
 * architecture and memory on one line. The first two tests use fixed inputs. The third reads the
 * running machine, where only uname's release can be compared exactly and the rest is matched
 * against a pattern.
 */
#include "services/system_info.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <regex>

#include "services/internal.hpp"

namespace ks::services {
namespace {

// Each expected text is the byte count divided by 10^9, written with no trailing zeros and no
// exponent. For example 17'179'869'184 gives "17.179869184", 1 gives nine decimals, "0.000000001",
// and 10^17 gives the whole number "100000000".
TEST(MemoryFigure, ShortestDecimalOfBillionsWithoutExponent) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  const Case cases[] = {
      {16'000'000'000, "16"},
      {17'179'869'184, "17.179869184"},
      {8'362'479'616, "8.362479616"},
      {300'000'000, "0.3"},
      {1, "0.000000001"},
      {12'345, "0.000012345"},
      {0, "0"},
      {100'000'000'000'000'000, "100000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_figure(c.bytes), c.text) << c.bytes;
}

// The fourth fact is written after the slash and the fifth before it, both as billions figures
// despite the "MB" unit. A missing release or memory figure leaves its slot empty, but the spaces
// and separators around it stay, as the third case shows.
TEST(SystemInfoText, LayoutAndMissingValues) {
  struct Case {
    platform::SystemFacts facts;
    std::string text;
  };
  const Case cases[] = {
      {{"Linux", "6.1.0-18-amd64", "x86_64", 16'000'000'000, 3'250'000'000},
       "os: Linux 6.1.0-18-amd64, arch: x86_64 memory: 3.25 / 16 MB"},
      {{"Linux", "6.1.0", "", 16'000'000'000, 8'000'000'000},
       "os: Linux 6.1.0, arch:  memory: 8 / 16 MB"},
      {{"Linux", std::nullopt, "arm64", std::nullopt, std::nullopt},
       "os: Linux , arch: arm64 memory:  /  MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_info_text(c.facts), c.text);
}

// Only the release must match uname exactly. The rest fits the pattern with an empty architecture
// and with a whole or fractional figure on either side of the slash.
TEST(SystemInfo, DescribesThisMachine) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string text = system_info();
  const std::string head = std::string("os: Linux ") + names.release + ", arch: ";
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_TRUE(std::regex_match(text.substr(head.size()),
                               std::regex("[a-z0-9_]* memory: [0-9]+(\\.[0-9]+)? / "
                                          "[0-9]+(\\.[0-9]+)? MB")))
      << text;
}

}  // namespace
}  // namespace ks::services

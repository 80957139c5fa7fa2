/*
 * Tests the JSON payloads and delivery of install events. to_json writes an InstallProgress as
 * state, optional role, progress and total bytes, and an InstallResult as an error flag and
 * optional message. emit_install_state and emit_result send these through a shell. Here that shell
 * is a RecordingShell, which records each call with its window and can be told to fail from a
 * given point on.
 */
#include "shell/events.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shell/pages.hpp"
#include "support/recording_shell.hpp"

namespace ks::shell {
namespace {

// Empty optionals become null, and NaN and infinities also become null instead of invalid JSON.
// Strings are escaped, whole numbers keep ".0", and the largest 64-bit total is written exactly.
// 29.0 / 100 * 100 stays 28.999999999999996 rather than being rounded. 1.024e-5 is written out in
// full while 2.5e-7 takes an exponent.
TEST(InstallEvents, ProgressPayloads) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    InstallProgress progress;
    const char* json;
  };
  const Case cases[] = {
      {{InstallState::Parsing, {}, {}, {}},
       R"({"state":"Parsing","role":null,"progress":null,"total_bytes":null})"},
      {{InstallState::Downloading, {}, 0.0, 0},
       R"({"state":"Downloading","role":null,"progress":0.0,"total_bytes":0})"},
      {{InstallState::Downloading, {}, 100.0, 18446744073709551615u},
       R"({"state":"Downloading","role":null,"progress":100.0,"total_bytes":18446744073709551615})"},
      {{InstallState::Downloading, {}, 29.0 / 100.0 * 100.0, 100},
       R"({"state":"Downloading","role":null,"progress":28.999999999999996,"total_bytes":100})"},
      {{InstallState::Installing, "a\"b\\c", 37.5, 9},
       R"({"state":"Installing","role":"a\"b\\c","progress":37.5,"total_bytes":9})"},
      {{InstallState::Downloading, {}, kNaN, 0},
       R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})"},
      {{InstallState::Downloading, {}, -kInf, 0},
       R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})"},
      {{InstallState::Downloading, {}, 34.960481779768656, 1},
       R"({"state":"Downloading","role":null,"progress":34.96048177976866,"total_bytes":1})"},
      {{InstallState::Installing, {}, 1.024e-5, 1},
       R"({"state":"Installing","role":null,"progress":0.00001024,"total_bytes":1})"},
      {{InstallState::Installing, {}, 2.5e-7, 1},
       R"({"state":"Installing","role":null,"progress":2.5e-7,"total_bytes":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.progress), c.json);
}

// The significant digits of a number text: no sign, point, exponent or outer zeros.
std::string significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text.substr(0, text.find_first_of("eE"))) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  digits.erase(0, digits.find_first_not_of('0'));
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

// Every progress value is written with exactly the digits of the shortest round-trip
// form (std::to_chars in scientific form, which never pads with zeros) and reads back as
// the same double.
TEST(InstallEvents, ProgressIsTheShortestRoundTripForm) {
  // A fixed seed makes a failure reproduce with the same sequence of values.
  std::mt19937_64 random(20240613);
  std::uniform_real_distribution<double> percent(0.0, 100.0);
  std::uniform_int_distribution<std::uint64_t> bytes(1, std::uint64_t{1} << 40);
  const std::string head = R"({"state":"Downloading","role":null,"progress":)";
  const std::string tail = R"(,"total_bytes":1})";
  for (int i = 0; i < 300000; ++i) {
    double value = 0;
    switch (i % 3) {
      case 0:
        value = percent(random);
        break;
      case 1: {  // a share of bytes, as the progress task computes it
        const std::uint64_t total = bytes(random);
        // Taking the remainder modulo total + 1 keeps the numerator between 0 and total, so the
        // share stays within 0..100.
        value = static_cast<double>(bytes(random) % (total + 1)) / static_cast<double>(total) * 100;
        break;
      }
      default:  // any finite double, tiny and huge magnitudes included
        // Random bits reinterpreted as a double cover every exponent. NaN and infinity are skipped
        // because they are written as null, not as a number.
        value = std::abs(std::bit_cast<double>(random()));
        if (!std::isfinite(value)) continue;
    }
    const std::string json = to_json(InstallProgress{InstallState::Downloading, {}, value, 1});
    ASSERT_TRUE(json.starts_with(head) && json.ends_with(tail)) << json;
    const std::string_view text(json.data() + head.size(), json.size() - head.size() - tail.size());
    // Any double in scientific form fits in 64 characters.
    char expected[64];
    const auto written =
        std::to_chars(expected, expected + sizeof expected, value, std::chars_format::scientific);
    double back = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(read.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(back, value) << text;
    // Comparing only the significant digits lets the writer choose a fixed or an exponent layout
    // while still requiring exactly the shortest round-trip digits.
    ASSERT_EQ(significant_digits(text), significant_digits(std::string_view(expected, written.ptr)))
        << text << " for " << std::string_view(expected, written.ptr);
  }
}

// An absent message is written as null, while an empty one stays an empty string.
TEST(InstallEvents, ResultPayloads) {
  EXPECT_EQ(to_json(InstallResult{false, {}}), R"({"error":false,"message":null})");
  EXPECT_EQ(to_json(InstallResult{true, ""}), R"({"error":true,"message":""})");
  EXPECT_EQ(to_json(InstallResult{true, "Download failed"}),
            R"({"error":true,"message":"Download failed"})");
}

// After fail_from_now, emit_result reports false. emit_install_state returns nothing, and its last
// call shows that a failed state emit neither throws nor stops the test.
TEST(InstallEvents, EmitGoesToAllWindowsUnderTheEventName) {
  testing::RecordingShell shell;
  emit_install_state(shell, InstallState::Installing, "installer", {}, {});
  ASSERT_TRUE(emit_result(shell, {false, {}}));
  EXPECT_EQ(shell.events("install_state_changed"),
            std::vector<std::string>{
                R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})"});
  EXPECT_EQ(shell.events("install_finished").size(), 1u);
  shell.fail_from_now();
  EXPECT_FALSE(emit_result(shell, {true, "x"}));
  emit_install_state(shell, InstallState::Parsing, {}, {}, {});  // a failed emit is dropped
}

// The tracking page is remote: whatever the backend, it must never hear of the
// installation, nor may a window that has not loaded anything yet.
TEST(InstallEvents, EmitReachesOnlyWindowsOnTheProgramsOwnPages) {
  // Only windows whose URI is one of the program's own pages receive the event, and they receive
  // it in window order. A remote page, a URI that only contains the own-page text after another
  // origin, and a blank URI are all left out.
  testing::RecordingShell shell;
  shell.set_windows({
      {"main", own_page_uri("index.html")},
      {"TRACER_WINDOW", "https://tracker.example/report?app=1"},
      {"fake", "https://evil.example/kestrel://app/index.html"},
      {"blank", ""},
      {"second", own_page_uri("licence.html")},
  });
  ASSERT_TRUE(emit_result(shell, {true, "Download failed"}));
  std::vector<std::string> receivers;
  for (const auto& call : shell.calls()) receivers.push_back(call.window);
  EXPECT_EQ(receivers, (std::vector<std::string>{"main", "second"}));
}

}  // namespace
}  // namespace ks::shell

/*
 * Checks is_valid_utf8 and to_lossy_utf8 on the same inputs. Each valid string is returned
 * unchanged, and each invalid one has its bad bytes replaced by U+FFFD, encoded as the three bytes
 * in fffd.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace ks::platform {
namespace {

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    const char* label;
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // A truncated sequence becomes a single replacement, while the overlong, surrogate and too-large
  // cases get one replacement per byte, as their expected counts show.
  const Case cases[] = {
      {"ascii", "plain", true, "plain"},
      {"empty", "", true, ""},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation", "a\x80z", false, "a" + fffd + "z"},
      {"truncated at end", "a\xE2\x82", false, "a" + fffd},
      {"truncated before ascii", "\xE2\x82z", false, fffd + "z"},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"invalid lead", "\xFF", false, fffd},
      {"embedded NUL", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.repaired);
  }
}

}  // namespace
}  // namespace ks::platform

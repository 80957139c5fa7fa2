#include "core/ascii.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace ks {
namespace {

// The neighbours of the letter ranges ('@' '[' '`' '{') are one bit away from a letter's
// other case, and bytes above 0x7F are what a single-byte locale would lower.
TEST(AsciiCase, OnlyTheLettersAToZAreLowered) {
  struct Case {
    std::string_view text, lowered;
  };
  const Case cases[] = {
      {"Content-Length", "content-length"},
      {"HTTP/1.1", "http/1.1"},
      {"AZ az", "az az"},
      {"@[`{", "@[`{"},
      {"\xC3\x84PFEL", "\xC3\x84pfel"},  // the UTF-8 bytes of the Ä stay
      {"\xC0\xDE", "\xC0\xDE"},          // À and Þ in Latin-1
      {std::string_view("N\0U", 3), std::string_view("n\0u", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lowercase(c.text), c.lowered) << c.text;
  }
}

TEST(AsciiCase, EqualityAndPrefixIgnoreOnlyTheCaseOfLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Lumora.exe", "lumora.EXE", true},
      {"media_handle.exe", "MEDIA_HANDLE.EXE", true},
      {"lumora.exe", "lumora.ex", false},
      {"lumora.exe", "lumora.exe ", false},
      {"\xC3\x84pfel.exe", "\xC3\xA4pfel.exe", false},  // Ä and ä differ
      {"\xC3\x84pfel.exe", "\xC3\x84PFEL.EXE", true},
      {"a_b", "a-b", false},
      {"@", "`", false},
      {"[", "{", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }

  struct PrefixCase {
    std::string_view text, prefix;
    bool starts;
  };
  const PrefixCase prefixes[] = {
      {"HTTP/1.1 200 OK", "http/", true}, {"http/2 200", "HTTP/", true},   {"HTTP", "http/", false},
      {"XHTTP/1.1", "http/", false},      {"bytes 0-9/10", "bytes", true}, {"BYTES", "bytes", true},
      {"byte", "bytes", false},           {"anything", "", true},          {"", "", true},
  };
  for (const auto& c : prefixes) {
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.prefix), c.starts)
        << c.text << " / " << c.prefix;
  }
}

TEST(AsciiAlpha, LettersOfBothCasesAndNothingElse) {
  for (char c : std::string_view("AMZamz")) EXPECT_TRUE(is_ascii_alpha(c)) << c;
  // Latin-1 letters (\xC0 \xE9 \xFF) are letters to <cctype> in a single-byte locale.
  for (char c : std::string_view("@[`{09:_ \xC0\xE9\xFF")) EXPECT_FALSE(is_ascii_alpha(c)) << c;
  EXPECT_FALSE(is_ascii_alpha('\0'));
}

TEST(HexDigit, BothCasesAndNothingElse) {
  struct Case {
    char c;
    std::optional<unsigned> value;
  };
  const Case cases[] = {
      {'0', 0u},           {'9', 9u},           {'a', 10u},           {'f', 15u},
      {'A', 10u},          {'F', 15u},          {'/', std::nullopt},  {':', std::nullopt},
      {'@', std::nullopt}, {'G', std::nullopt}, {'`', std::nullopt},  {'g', std::nullopt},
      {'x', std::nullopt}, {' ', std::nullopt}, {'\0', std::nullopt}, {'\xB1', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.value) << "byte " << static_cast<int>(c.c);
  }
}

// Each set against the bytes that tell the sets apart: CR and LF (only tab-or-space keeps
// them), FF (only ASCII whitespace drops it), and bytes no set holds (vertical tab, NUL,
// the no-break space of Latin-1 and of UTF-8). Blanks inside the text always stay.
TEST(AsciiTrim, EachSetDropsOnlyItsOwnBlanksAtEitherEnd) {
  using enum Blanks;
  struct Case {
    std::string_view text;
    Blanks set;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {" \tgzip , br\t ", HttpTabOrSpace, "gzip , br"},
      {"\r\n gzip \r\n", HttpTabOrSpace, "\r\n gzip \r\n"},
      {"\fgzip\f", HttpTabOrSpace, "\fgzip\f"},
      {"\r\n\t text/plain \r\n", HttpWhitespace, "text/plain"},
      {"\futf-8\f", HttpWhitespace, "\futf-8\f"},
      {"\f\t\r\n utf-8 \n\r\t\f", AsciiWhitespace, "utf-8"},
      {"\vutf-8\v", AsciiWhitespace, "\vutf-8\v"},
      {std::string_view("\0a\0", 3), AsciiWhitespace, std::string_view("\0a\0", 3)},
      {"\xA0"
       "a\xA0",
       AsciiWhitespace,
       "\xA0"
       "a\xA0"},
      {"\xC2\xA0"
       "a\xC2\xA0",
       HttpWhitespace,
       "\xC2\xA0"
       "a\xC2\xA0"},
      {"a \t\r\n\fb", AsciiWhitespace, "a \t\r\n\fb"},
      {" \t\r\n", HttpWhitespace, ""},
      {" \t", HttpTabOrSpace, ""},
      {"", AsciiWhitespace, ""},
      {"x", HttpTabOrSpace, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_blanks(c.text, c.set), c.trimmed)
        << "\"" << c.text << "\" set " << static_cast<int>(c.set);
  }
}

}  // namespace
}  // namespace ks

/*
 * Checks the text layer against the WHATWG encoding labels, the charset parameter of a
 * Content-Type value, and the decoding of bytes to UTF-8. The label tests read the standard's
 * label table from the source tree and compare it both with what encoding_for_label answers and
 * with the generated detail::encoding_labels table. The decoding tests run table-driven cases
 * through decode_text, which picks a byte-order mark first, then a known charset label, then
 * UTF-8, and turns bad input into replacement characters rather than failing.
 */
#include "text/charset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "text/internal.hpp"

namespace ks::text {
namespace {

using namespace std::string_literals;

TEST(EncodingForLabel, EveryLabelOfTheStandardNamesItsEncoding) {
  // KS_SOURCE_DIR must come from the build; the JSON is an array of headings, each listing
  // encodings that carry a name and their labels.
  std::ifstream in(std::string(KS_SOURCE_DIR) + "/tests/url/data/whatwg-encodings.json");
  ASSERT_TRUE(in.good());
  const auto table = nlohmann::json::parse(in);
  int labels_seen = 0;
  for (const auto& heading : table) {
    for (const auto& encoding : heading["encodings"]) {
      const auto name = encoding["name"].get<std::string>();
      for (const auto& label : encoding["labels"]) {
        std::string shouted = label.get<std::string>();
        // Upper-cases the label byte by byte; the labels are ASCII, so toupper in the default C
        // locale changes only the letters.
        for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(encoding_for_label(label.get<std::string>()), name) << label;
        // The label upper-cased and wrapped in space, tab, CR, LF and form feed must still match,
        // so lookup has to trim that whitespace and ignore ASCII case.
        EXPECT_EQ(encoding_for_label(" \t" + shouted + "\r\n\f"), name) << shouted;
        ++labels_seen;
      }
    }
  }
  // The generated table holds exactly the standard's labels, sorted for binary search.
  const auto generated = detail::encoding_labels();
  // Each label of the JSON is counted once, so a label missing from or added to the generated
  // table changes its size.
  EXPECT_EQ(generated.size(), static_cast<std::size_t>(labels_seen));
  EXPECT_TRUE(std::is_sorted(generated.begin(), generated.end(),
                             [](const auto& a, const auto& b) { return a.label < b.label; }));
}

TEST(EncodingForLabel, UnknownLabelsHaveNoEncoding) {
  // A trailing vertical tab is not among the trimmed characters, an inner space is never trimmed,
  // and a non-ASCII byte matches no label.
  for (const char* label : {"", "utf-9", "latin 1", "utf8\v", "x-unknown", "\xC3\xA9"}) {
    EXPECT_EQ(encoding_for_label(label), std::nullopt) << label;
  }
}

TEST(CharsetOfContentType, ReadsTheFirstNonEmptyCharsetParameter) {
  struct Case {
    const char* content_type;
    std::optional<std::string> charset;
  };
  // Parameter names match in any case, quoted values lose their quotes and backslash escapes, and
  // an empty value, bare or quoted, is passed over for a later one; a name that only ends in
  // charset, or a charset with no "=", gives none.
  const Case cases[] = {
      {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/plain;charset=\"utf-16\"", "utf-16"},
      {"text/plain; charset=\"a\\\"b\"; x=y", "a\"b"},
      {"text/plain; format=flowed; CharSet=koi8-r", "koi8-r"},
      {"text/plain; charset=utf-8; charset=latin1", "utf-8"},
      {"text/plain; charset=; charset=latin1", "latin1"},
      {"text/plain; charset=\"\"; charset=latin1", "latin1"},
      {"text/plain; xcharset=latin1", std::nullopt},
      {"text/plain; charset", std::nullopt},
      {"text/yaml", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset_of_content_type(c.content_type), c.charset) << c.content_type;
  }
}

TEST(DecodeText, DecodesByBomThenLabelThenUtf8) {
  struct Case {
    std::string bytes;
    std::optional<std::string> content_type;
    std::string expected;
  };
  // Literals with embedded NULs carry the s suffix so the std::string keeps the bytes after the
  // first NUL; the split literals stop a hex escape from swallowing the hex letters that follow
  // it.
  const Case cases[] = {
      // No label, an unknown label, or an empty body.
      {"h\xC3\xA9", std::nullopt, "h\xC3\xA9"},
      {"h\xC3\xA9", "text/plain; charset=bogus", "h\xC3\xA9"},
      {"", "text/plain; charset=shift_jis", ""},
      // Malformed UTF-8 becomes one U+FFFD per maximal bad sequence.
      {"a\xFF"
       "b\xE2\x82",
       std::nullopt,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "text/plain; charset=utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Byte-order marks win over the label and are removed.
      {"\xEF\xBB\xBF"
       "abc",
       "text/plain; charset=latin1", "abc"},
      {"\xFF\xFE"
       "a\0"s,
       std::nullopt, "a"},
      {"\xFE\xFF\0"s
       "a",
       "text/plain; charset=utf-8", "a"},
      // UTF-16 by label, without a mark; odd bytes and lone surrogates.
      {"a\0b\0"s, "text/plain; charset=utf-16", "ab"},
      {"\0a\0b"s, "text/plain; charset=UTF-16BE", "ab"},
      {"a\0b"s, "text/plain; charset=utf-16le", "a\xEF\xBF\xBD"},
      {"\x3D\xD8\x00\xDE"s, "text/plain; charset=utf-16le", "\xF0\x9F\x98\x80"},
      {"\x00\xD8"
       "a\0"s,
       "text/plain; charset=utf-16le",
       "\xEF\xBF\xBD"
       "a"},
      {"\x00\xDC"
       "a\0"s,
       "text/plain; charset=utf-16le",
       "\xEF\xBF\xBD"
       "a"},
      {"a\0\x00\xD8"s, "text/plain; charset=utf-16le", "a\xEF\xBF\xBD"},
      // Single-byte encodings: latin1 and ascii mean windows-1252, whose free bytes are C1.
      {"h\xE9llo", "text/plain; charset=latin1", "h\xC3\xA9llo"},
      {"\x80", "text/plain; charset=us-ascii", "\xE2\x82\xAC"},
      {"\x81\x8D", "text/plain; charset=windows-1252", "\xC2\x81\xC2\x8D"},
      {"\xC1", "text/plain; charset=koi8-r", "\xD0\xB0"},
      {"\xE0", "text/plain; charset=iso-8859-8-i", "\xD7\x90"},
      // Multi-byte legacy encodings, with a sequence cut off by the end.
      {"\x82\xA0", "text/plain; charset=shift_jis", "\xE3\x81\x82"},
      {"a\x82", "text/plain; charset=sjis", "a\xEF\xBF\xBD"},
      {"\xB0\xA1", "text/plain; charset=euc-kr", "\xEA\xB0\x80"},
      {"\xC4\xE3", "text/plain; charset=gb2312", "\xE4\xBD\xA0"},
      {"\xA4\x40", "text/plain; charset=big5", "\xE4\xB8\x80"},
      {"\xA4\xA2", "text/plain; charset=euc-jp", "\xE3\x81\x82"},
      {"\x1B$B$\"\x1B(Bx", "text/plain; charset=iso-2022-jp", "\xE3\x81\x82x"},
      // Encodings decoded by hand.
      {"anything", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
      {"", "text/plain; charset=hz-gb-2312", ""},
      {"a\x80\xFF", "text/plain; charset=x-user-defined", "a\xEF\x9E\x80\xEF\x9F\xBF"},
  };
  for (const auto& c : cases) {
    // decode_text gets a view into the case's own string, which lives through the call, or no
    // content type at all.
    const auto content_type =
        c.content_type ? std::optional<std::string_view>(*c.content_type) : std::nullopt;
    EXPECT_EQ(decode_text(c.bytes, content_type), c.expected)
        << "content type " << c.content_type.value_or("(none)");
  }
}

TEST(DecodeText, InvalidBytesInALegacyEncodingBecomeReplacementsAndDecodingGoesOn) {
  // 0xA0 is unassigned in Shift_JIS's lead positions: one U+FFFD, then the rest decodes.
  EXPECT_EQ(decode_text("\xA0\x82\xA0z", "text/plain; charset=shift_jis"),
            "\xEF\xBF\xBD\xE3\x81\x82z");
  // In EUC-KR a lone 0xFF likewise gives one replacement, and the b after it still decodes.
  EXPECT_EQ(decode_text("a\xFF"
                        "b",
                        "text/plain; charset=euc-kr"),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace ks::text

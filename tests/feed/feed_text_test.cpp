/*
 * Tests parse_feed_text, which turns YAML text into a ReleaseFeed without mapping addresses or
 * appending the installer. Good feeds are compared record for record. Bad feeds must fail with a
 * message containing the given text, which names the field path, such as files[0].size, and often
 * a line and column. The cases pin down the scalar rules: strings keep their written form, and
 * sizes must be unsigned 64-bit integers in decimal, hex or octal. Unknown keys are skipped, while
 * known keys must appear exactly once.
 */
#include "feed/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "feed_printers.hpp"

namespace ks::feed {
namespace {

using ::testing::HasSubstr;

// Worked numbers: size 0x10 reads as 16, and 18446744073709551615, the largest u64, is accepted.
// Versions 1.10 and 2.0 stay text rather than becoming numbers, and quoted values lose only their
// quotes.
constexpr const char* kFeed = R"(version: 1.10
files:
  - url: Setup-1.10.exe
    sha512: c2hh
    size: 123
componments:
  - role: core
    version: 2.0
    url: core.7z
    md5: abc
    size: 0x10
  - role: "assets"
    version: '3'
    url: https://cdn.example.test/a.7z?x=1
    md5: def
    size: 18446744073709551615
)";

// Every field of every record is compared, so an unexpected conversion in any one of them fails
// the test.
TEST(ParseFeedText, ReadsEveryFieldAsWritten) {
  auto config = parse_feed_text(kFeed);
  ASSERT_TRUE(config) << config.error().message();
  ReleaseFeed expected{
      .version = "1.10",
      .files = {{"Setup-1.10.exe", "c2hh", 123}},
      .components = {{"core", "2.0", "core.7z", feed_digest("abc"), 16},
                     {"assets", "3", "https://cdn.example.test/a.7z?x=1", feed_digest("def"),
                      18446744073709551615ULL}},
  };
  EXPECT_EQ(*config, expected);
}

// One good case: a name for the test title, the YAML text, and the records it must give.
struct GoodFeed {
  std::string name;
  std::string text;
  ReleaseFeed expected;
  // Printing just the name keeps long YAML out of gtest's parameter listings.
  friend void PrintTo(const GoodFeed& feed, std::ostream* out) { *out << feed.name; }
};

class ParseGoodFeed : public ::testing::TestWithParam<GoodFeed> {};

TEST_P(ParseGoodFeed, GivesTheRecords) {
  auto config = parse_feed_text(GetParam().text);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, GetParam().expected);
}

// The file entry that most good cases share.
const FileEntry kEntry{"i.exe", "s", 1};

// A component may be repeated through an alias. "+7" gives 7 and "0o17" gives 15, while "010",
// "~", "null" and an empty value stay strings, the empty one as "". A key named null counts as an
// unknown key and is skipped. A leading byte order mark and the %YAML, --- and ... markers are all
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Feeds, ParseGoodFeed,
    ::testing::Values(
        GoodFeed{"EmptyComponentList",
                 "version: 1\nfiles: [{url: i.exe, sha512: s, size: 1}]\ncomponments: []\n",
                 {"1", {kEntry}, {}}},
        GoodFeed{"ExtraKeyWithNestedValueIsSkipped",
                 "version: 1\nextra:\n  deep: {a: [1, 2, {b: c}]}\n  other: [x, y]\n"
                 "files: [{url: i.exe, sha512: s, size: 1, note: [1]}]\ncomponments: []\n",
                 {"1", {kEntry}, {}}},
        GoodFeed{"UnknownKeysMayRepeat",
                 "version: 1\nx: 1\nx: 2\nfiles: [{url: i.exe, sha512: s, size: 1}]\n"
                 "componments: []\n",
                 {"1", {kEntry}, {}}},
        GoodFeed{"LaterFilesAreReadToo",
                 "version: 1\nfiles:\n  - {url: i.exe, sha512: s, size: 1}\n"
                 "  - {url: b.exe, sha512: t, size: 2}\n  - {url: c.exe, sha512: u, size: 3}\n"
                 "componments: []\n",
                 {"1", {kEntry, {"b.exe", "t", 2}, {"c.exe", "u", 3}}, {}}},
        GoodFeed{"AnchorsAndAliasesAreFollowed",
                 "version: &v 4.2\nfiles: [&f {url: i.exe, sha512: s, size: 1}]\n"
                 "componments:\n  - &c {role: a, version: *v, url: a.7z, md5: m, size: 5}\n"
                 "  - *c\n",
                 {"4.2",
                  {kEntry},
                  {{"a", "4.2", "a.7z", feed_digest("m"), 5},
                   {"a", "4.2", "a.7z", feed_digest("m"), 5}}}},
        GoodFeed{"ScalarsKeepTheirWrittenForm",
                 "version: 1.10\nfiles: [{url: i.exe, sha512: s, size: +7}]\ncomponments:\n"
                 "  - {role: true, version: 010, url: ~, md5: null, size: 0o17}\n"
                 "  - role: NULL\n    version:\n    url: 'null'\n    md5: !!str 5\n    size: 0\n",
                 {"1.10",
                  {{"i.exe", "s", 7}},
                  {{"true", "010", "~", feed_digest("null"), 15},
                   {"NULL", "", "null", feed_digest("5"), 0}}}},
        GoodFeed{"EmptyValueBeforeAKeyNamedNull",
                 "version: 1\nfiles: [{url: i.exe, sha512: s, size: 1}]\ncomponments:\n"
                 "  - role: a\n    version: v\n    url:\n    null: 3\n    md5: m\n    size: 1\n",
                 {"1", {kEntry}, {{"a", "v", "", feed_digest("m"), 1}}}},
        GoodFeed{"ByteOrderMarkBeforeNullWords",
                 "\xEF\xBB\xBFversion: ~\nfiles: [{url: i.exe, sha512: s, size: 1}]\n"
                 "componments: [{role: Null, version: &n null, url: *n, md5: m, size: 1}]\n",
                 {"~", {kEntry}, {{"Null", "null", "null", feed_digest("m"), 1}}}},
        GoodFeed{"ExplicitDocumentMarkers",
                 "%YAML 1.2\n---\nversion: 1\nfiles: [{url: i.exe, sha512: s, size: 1}]\n"
                 "componments: []\n...\n",
                 {"1", {kEntry}, {}}}),
    [](const auto& info) { return info.param.name; });

// Like GoodFeed, but holding part of the expected error text instead of records.
struct BadFeed {
  std::string name;
  std::string text;
  std::string message;  // the error text, or a part of it
  friend void PrintTo(const BadFeed& feed, std::ostream* out) { *out << feed.name; }
};

class ParseBadFeed : public ::testing::TestWithParam<BadFeed> {};

// The message check is a substring match, so a case may pin only the stable part of an error.
TEST_P(ParseBadFeed, FailsWithTheReason) {
  auto config = parse_feed_text(GetParam().text);
  ASSERT_FALSE(config) << "read a feed from " << GetParam().text;
  EXPECT_THAT(config.error().message(), HasSubstr(GetParam().message));
}

// A valid files line, so a case can fail on another field alone.
constexpr const char* kFilesLine = "files: [{url: i.exe, sha512: s, size: 1}]\n";

// Joins the three parts unchanged, which makes each case's varied part stand out.
std::string feed_with(std::string version_line, std::string files, std::string components) {
  return version_line + files + components;
}

// Missing fields are reported in declaration order, first version, then files, then componments;
// within a component, md5 is reported before size. Sizes accept only unquoted integers from 0 to
// the u64 maximum, so one beyond that in decimal or hex fails, as do negatives, floats, booleans,
// words and empty values. "components" is an unknown key, so the error reports the missing
// "componments".
INSTANTIATE_TEST_SUITE_P(
    Feeds, ParseBadFeed,
    ::testing::Values(
        BadFeed{"Empty", "", "EOF while parsing a value"},
        BadFeed{"OnlyAComment", "# nothing here\n", "EOF while parsing a value"},
        BadFeed{"TwoDocuments",
                feed_with("version: 1\n", kFilesLine, "componments: []\n---\nversion: 2\n"),
                "more than one document"},
        BadFeed{"CorrectlySpeltComponentsKey",
                feed_with("version: 1\n", kFilesLine, "components: []\n"),
                "missing field `componments` at line 1 column 1"},
        BadFeed{"MissingFieldsInDeclarationOrder", "componments: []\n", "missing field `version`"},
        BadFeed{"MissingFilesBeforeComponments", "version: 1\n", "missing field `files`"},
        BadFeed{"FileEntryMissingSize",
                "version: 1\nfiles: [{url: i.exe, sha512: s}]\ncomponments: []\n",
                "files[0]: missing field `size`"},
        BadFeed{
            "ComponentMissingMd5BeforeSize",
            feed_with("version: 1\n", kFilesLine, "componments: [{role: a, version: v, url: u}]\n"),
            "componments[0]: missing field `md5`"},
        BadFeed{"ThirdFileMissingUrl",
                "version: 1\nfiles:\n  - {url: i.exe, sha512: s, size: 1}\n"
                "  - {url: b.exe, sha512: t, size: 2}\n  - {sha512: u, size: 3}\n"
                "componments: []\n",
                "files[2]: missing field `url` at line 5 column 5"},
        BadFeed{"DuplicateTopLevelKey",
                feed_with("version: 1\nversion: 2\n", kFilesLine, "componments: []\n"),
                "duplicate field `version` at line 2 column 1"},
        BadFeed{"DuplicateUrl",
                "version: 1\nfiles: [{url: i.exe, url: j.exe, sha512: s, size: 1}]\n"
                "componments: []\n",
                "files[0]: duplicate field `url`"},
        BadFeed{"KeysAreCaseSensitive",
                "Version: 1\n" + std::string(kFilesLine) + "componments: []\n",
                "missing field `version`"},
        BadFeed{"DocumentIsASequence", "- version: 1\n",
                "invalid type: sequence, expected struct Config"},
        BadFeed{"DocumentIsAString", "<html><body>Not Found</body></html>\n",
                "invalid type: string \"<html><body>Not Found</body></html>\", expected struct "
                "Config"},
        BadFeed{"DocumentIsNull", "---\n", "invalid type: unit value, expected struct Config"},
        BadFeed{"FilesIsAMapping", "version: 1\nfiles: {url: i.exe}\ncomponments: []\n",
                "files: invalid type: map, expected a sequence"},
        BadFeed{"FileEntryIsAString", "version: 1\nfiles: [i.exe]\ncomponments: []\n",
                "files[0]: invalid type: string \"i.exe\", expected struct FileEntry"},
        BadFeed{"ComponentIsAnInteger", feed_with("version: 1\n", kFilesLine, "componments: [5]\n"),
                "componments[0]: invalid type: integer `5`, expected struct Component"},
        BadFeed{"VersionIsASequence", feed_with("version: [1]\n", kFilesLine, "componments: []\n"),
                "version: invalid type: sequence, expected a string at line 1 column 10"},
        BadFeed{"UrlIsAMapping",
                "version: 1\nfiles: [{url: {a: b}, sha512: s, size: 1}]\ncomponments: []\n",
                "files[0].url: invalid type: map, expected a string"},
        BadFeed{"KeyIsASequence",
                feed_with("version: 1\n", kFilesLine, "componments: []\n? [a]\n: b\n"),
                "invalid type: sequence, expected field identifier"},
        BadFeed{"SizeAsList",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: [1]}]\ncomponments: []\n",
                "files[0].size: invalid type: sequence, expected u64"},
        BadFeed{"SizeNegative",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: -1}]\ncomponments: []\n",
                "files[0].size: invalid value: integer `-1`, expected u64"},
        BadFeed{"SizeOneBeyondU64",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: 18446744073709551616}]\n"
                "componments: []\n",
                "invalid value: integer `18446744073709551616`, expected u64"},
        BadFeed{"SizeHexBeyondU64",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: 0x10000000000000000}]\n"
                "componments: []\n",
                "invalid value: integer `0x10000000000000000`, expected u64"},
        BadFeed{"SizeQuoted",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: \"12\"}]\ncomponments: []\n",
                "invalid type: string \"12\", expected u64"},
        BadFeed{"SizeFloat",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: 1.5}]\ncomponments: []\n",
                "invalid type: floating point `1.5`, expected u64"},
        BadFeed{"SizeExponent",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: 1e3}]\ncomponments: []\n",
                "invalid type: floating point `1e3`, expected u64"},
        BadFeed{"SizeBoolean",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: true}]\ncomponments: []\n",
                "invalid type: boolean `true`, expected u64"},
        BadFeed{"SizeEmpty",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: }]\ncomponments: []\n",
                "invalid type: unit value, expected u64"},
        BadFeed{"SizeWord",
                "version: 1\nfiles: [{url: i.exe, sha512: s, size: 12kB}]\ncomponments: []\n",
                "invalid type: string \"12kB\", expected u64"},
        BadFeed{"SyntaxErrorHasItsPlace", "version: 1\nfiles: [\n",
                "end of sequence flow not found at line"},
        BadFeed{"StrayCommaAtTopLevel", ",", "unexpected `,` outside a flow collection at line 1"},
        BadFeed{"TaggedStrayComma", "!x ,", "unexpected `,`"},
        BadFeed{"StrayCommaAfterADocument", "version: 1\n---\n,\n", "unexpected `,`"},
        BadFeed{"UnknownAlias", "version: *nowhere\n",
                "the referenced anchor is not defined at line 1 column 10"},
        BadFeed{"TabIndentation", "version: 1\nfiles:\n\t- a\n", "at line 3"}),
    [](const auto& info) { return info.param.name; });

// An anchor used inside its own node; the alias is expected to be rejected as a FileEntry type
// error rather than expanded forever.
TEST(ParseFeedText, SelfReferencingAliasIsAnErrorNotALoop) {
  auto config = parse_feed_text("version: 1\nfiles: &f [*f]\ncomponments: []\n");
  ASSERT_FALSE(config);
  EXPECT_THAT(config.error().message(), HasSubstr("expected struct FileEntry"));
}

// 100000 opening brackets under an unknown key; the test asserts only that parsing returns a
// failure.
TEST(ParseFeedText, DeepNestingIsRefusedNotACrash) {
  std::string text = "version: 1\nextra: " + std::string(100000, '[') + "\n";
  EXPECT_FALSE(parse_feed_text(text));
}

}  // namespace
}  // namespace ks::feed

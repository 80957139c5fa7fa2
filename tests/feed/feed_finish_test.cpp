/*
 * Tests finish_feed, the step after parsing that passes addresses through an AddressRule and
 * completes the component list. The recording rule shows the call order: each component address in
 * list order, then the first file's address, which is also appended as an "installer" component. A
 * refusal stops the run at that address, and a feed with no files fails before the rule is ever
 * called. The digest tests show that a digest's kind follows its length alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/internal.hpp"
#include "feed_printers.hpp"

namespace ks::feed {
namespace {

using ::testing::ElementsAre;

// Two components and two files; only the first file, with an 88-character digest, is expected to
// become the installer.
ReleaseFeed two_component_feed() {
  return ReleaseFeed{
      .version = "7.1",
      .files = {{"Setup.exe", std::string(88, 'S'), 40}, {"later.exe", "t", 2}},
      .components = {{"core", "7.0", "core.7z", {DigestKind::Md5Hex, std::string(32, 'c')}, 10},
                     {"media", "7.1", "media.7z", {DigestKind::Md5Hex, std::string(32, 'm')}, 20}},
  };
}

// A rule that records the addresses it is given, in order, and refuses one of them.
struct RecordingRule {
  // Every address passed to the rule, in call order, including a refused one.
  std::vector<std::string> seen;
  // The address to reject; left empty, it matches none of the addresses in these fixtures.
  std::string refused;

  // The lambda captures this, so the RecordingRule must outlive the returned rule. Accepted
  // addresses come back wrapped in angle brackets, which shows exactly which fields were
  // rewritten.
  AddressRule rule() {
    return [this](const std::string& written) -> Result<std::string> {
      seen.push_back(written);
      if (written == refused) return fail("refused " + written);
      return "<" + written + ">";
    };
  }
};

TEST(FinishFeed, RewritesTheAddressesInListOrderThenAppendsTheInstaller) {
  RecordingRule recording;
  ReleaseFeed feed = two_component_feed();
  ASSERT_TRUE(finish_feed(feed, recording.rule()));

  // later.exe never reaches the rule, because only the first file is rewritten.
  EXPECT_THAT(recording.seen, ElementsAre("core.7z", "media.7z", "Setup.exe"));
  // The installer digest is SHA-512 in base64 because its 88 characters are not the 32 that mark
  // MD5.
  const ReleaseFeed expected{
      .version = "7.1",
      .files = {{"<Setup.exe>", std::string(88, 'S'), 40}, {"later.exe", "t", 2}},
      .components = {{"core", "7.0", "<core.7z>", {DigestKind::Md5Hex, std::string(32, 'c')}, 10},
                     {"media", "7.1", "<media.7z>", {DigestKind::Md5Hex, std::string(32, 'm')}, 20},
                     {"installer",
                      "7.1",
                      "<Setup.exe>",
                      {DigestKind::Sha512Base64, std::string(88, 'S')},
                      40}},
  };
  EXPECT_EQ(feed, expected);
}

TEST(FinishFeed, WithoutComponentsTheInstallerStandsAlone) {
  RecordingRule recording;
  ReleaseFeed feed{.version = "2", .files = {{"i.exe", "s", 7}}, .components = {}};
  ASSERT_TRUE(finish_feed(feed, recording.rule()));
  EXPECT_THAT(recording.seen, ElementsAre("i.exe"));
  EXPECT_THAT(feed.components,
              ElementsAre(Component{"installer", "2", "<i.exe>", feed_digest("s"), 7}));
}

TEST(FinishFeed, StopsAtTheFirstRefusalOrWithoutAPackage) {
  struct Case {
    const char* name;
    ReleaseFeed feed;
    std::string refused;
    std::vector<std::string> seen;
    std::string error;
  };
  // Components but no files, to show that the installer check runs before any address is passed to
  // the rule.
  ReleaseFeed no_files = two_component_feed();
  no_files.files.clear();
  const Case cases[] = {
      {"a component", two_component_feed(), "core.7z", {"core.7z"}, "refused core.7z"},
      {"the package, after every component",
       two_component_feed(),
       "Setup.exe",
       {"core.7z", "media.7z", "Setup.exe"},
       "refused Setup.exe"},
      {"no package", no_files, "", {}, "the feed names no installer package: \"files\" is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case, so seen starts empty.
    RecordingRule recording{.seen = {}, .refused = c.refused};
    ReleaseFeed feed = c.feed;
    auto finished = finish_feed(feed, recording.rule());
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), c.error);
    EXPECT_EQ(recording.seen, c.seen);
    // Holds on every failure: the component count equals the input's, so no installer was
    // appended.
    EXPECT_EQ(feed.components.size(), c.feed.components.size()) << "no installer appended";
  }
}

// The feed names no algorithm: a digest's length tells, under "md5" and "sha512" alike.
TEST(FeedDigest, KindFollowsTheWrittenLengthUnderEitherKey) {
  struct Case {
    const char* name;
    std::string text;
    DigestKind kind;
  };
  // Only a length of exactly 32 gives Md5Hex, in either letter case; 31, 33, 64 and 88 characters
  // all give Sha512Base64.
  const Case cases[] = {
      {"MD5 in hex", "d41d8cd98f00b204e9800998ecf8427e", DigestKind::Md5Hex},
      {"32 characters in upper case", "D41D8CD98F00B204E9800998ECF8427E", DigestKind::Md5Hex},
      {"SHA-512 in base64", std::string(86, 'A') + "==", DigestKind::Sha512Base64},
      {"64 hexadecimal digits", std::string(64, 'a'), DigestKind::Sha512Base64},
      {"one short of MD5", std::string(31, 'a'), DigestKind::Sha512Base64},
      {"one over MD5", std::string(33, 'a'), DigestKind::Sha512Base64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same text goes under both keys, so both routes into the digest rule are checked in one
    // feed.
    auto feed = parse_feed_text("version: 1\nfiles: [{url: i.exe, sha512: '" + c.text +
                                "', size: 1}]\ncomponments: [{role: a, version: 1, url: a.7z, "
                                "md5: '" +
                                c.text + "', size: 2}]\n");
    ASSERT_TRUE(feed) << feed.error().message();
    // An identity rule leaves the relative addresses as written, so only the digest differs from
    // case to case.
    ASSERT_TRUE(finish_feed(*feed, [](const std::string& written) { return written; }));
    ASSERT_EQ(feed->components.size(), 2u);
    // components[0] comes from the md5 key; components[1] is the appended installer, which carries
    // the file's sha512 text.
    EXPECT_EQ(feed->components[0].digest, (Digest{c.kind, c.text})) << "under \"md5\"";
    EXPECT_EQ(feed->components[1].digest, (Digest{c.kind, c.text})) << "under \"sha512\"";
  }
}

}  // namespace
}  // namespace ks::feed

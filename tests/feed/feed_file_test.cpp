/*
 * Tests parse_feed_file, which reads a feed from disk and rewrites addresses to paths in the
 * feed's own folder. Each test writes YAML into a TempDir, parses it, and then compares the whole
 * ReleaseFeed, the parser log or the error text. The expected records show the mapping: an address
 * keeps only its last path segment, loses its query and fragment, and keeps its percent escapes as
 * written. The first installer file is also appended as an "installer" component. Failures come
 * back as an error result whose message names the cause.
 */
#include "feed/feed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "feed/internal.hpp"
#include "feed_printers.hpp"
#include "support/captured_log.hpp"
#include "support/temp_dir.hpp"

namespace ks::feed {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The platform's path separator as a one-character string, so the expected paths join folder and
// name correctly on Windows and POSIX alike.
const std::string kSep(1, std::filesystem::path::preferred_separator);

// The second file entry has a relative address and stays as written, because only the first entry
// is mapped. The native component uses a file URL whose last segment follows a backslash, and only
// "modules.zip" survives. The list key is spelt "componments", the spelling the parser requires.
constexpr const char* kOfflineFeed = R"(version: 3.1.0
files:
  - url: https://cdn.test/win/Product%20Setup%203.1.0.exe?sig=1
    sha512: SHA-OF-SETUP
    size: 900
  - url: ignored-relative.exe
    sha512: other
    size: 1
componments:
  - role: core
    version: 3.1.0
    url: https://cdn.test/win/My%20App.7z?t=5#x
    md5: MD5-CORE
    size: 100
  - role: native
    version: 1.0.0
    url: file:///D:/builds/native\modules.zip
    md5: MD5-NATIVE
    size: 50
)";

TEST(ParseFeedFile, MapsEveryAddressToTheFeedsFolder) {
  ks::testing::TempDir folder;
  auto path = folder.write("latest.yml", kOfflineFeed);
  const std::string dir = folder.path().string();
  // Captures only the messages sent to the parser's log target, so the exact two-message list
  // below can be asserted.
  ks::testing::CapturedLog log({.target = log::kParser});

  auto config = parse_feed_file(path);
  ASSERT_TRUE(config) << config.error().message();

  ReleaseFeed expected{
      .version = "3.1.0",
      .files = {{dir + kSep + "Product%20Setup%203.1.0.exe", "SHA-OF-SETUP", 900},
                {"ignored-relative.exe", "other", 1}},
      .components = {{"core", "3.1.0", dir + kSep + "My%20App.7z", feed_digest("MD5-CORE"), 100},
                     {"native", "1.0.0", dir + kSep + "modules.zip", feed_digest("MD5-NATIVE"), 50},
                     {"installer", "3.1.0", dir + kSep + "Product%20Setup%203.1.0.exe",
                      feed_digest("SHA-OF-SETUP"), 900}},
  };
  EXPECT_EQ(*config, expected);
  // The second message gives the version and a component count of three, which includes the
  // appended installer.
  EXPECT_THAT(log.messages(),
              ElementsAre("start get feed info from " + path,
                          "parse " + path + " finish, verison 3.1.0, component count 3"));
}

TEST(ParseFeedFile, BareFileNameMapsToBareNames) {
  ks::testing::TempDir folder;
  folder.write("latest.yml",
               "version: 1\nfiles: [{url: 'https://h.test/i.exe', sha512: s, size: 1}]\n"
               "componments: [{role: a, version: 1, url: 'https://h.test/x/a.7z', md5: m, "
               "size: 2}]\n");
  // Switches the working folder so the feed can be named by a bare file name; a path with no
  // folder part is expected to give bare names with no separator in front.
  ks::testing::WorkingFolder inside(folder.path());
  auto config = parse_feed_file("latest.yml");
  ASSERT_TRUE(config) << config.error().message();
  // Two components: the one listed, followed by the appended installer.
  ASSERT_EQ(config->components.size(), 2u);
  EXPECT_EQ(config->components[0].url, "a.7z");
  EXPECT_EQ(config->components[1].url, "i.exe");
  EXPECT_EQ(config->files[0].url, "i.exe");
}

// With no components listed, the installer is the only component; its digest is built by
// feed_digest from the file's sha512 text.
TEST(ParseFeedFile, EmptyComponentListLeavesTheInstallerAlone) {
  ks::testing::TempDir folder;
  auto path =
      folder.write("latest.yml",
                   "version: 2\nfiles: [{url: 'https://h.test/i.exe', sha512: s, size: 7}]\n"
                   "componments: []\n");
  auto config = parse_feed_file(path);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_THAT(config->components,
              ElementsAre(Component{"installer", "2", folder.path().string() + kSep + "i.exe",
                                    feed_digest("s"), 7}));
}

// Each case pairs an input with part of the expected message: paths with no parent folder, a
// missing file, bytes that are not valid UTF-8, text that is not a feed mapping, an empty files
// list, and component or installer addresses that yield no file name.
TEST(ParseFeedFile, RefusesWhatItCannotMap) {
  ks::testing::TempDir folder;
  struct Case {
    std::string name;
    std::string path;
    std::string message;
  };
  const std::string good_files = "files: [{url: 'https://h.test/i.exe', sha512: s, size: 1}]\n";
  const Case cases[] = {
      {"EmptyPath", "", "the feed path \"\" has no parent folder"},
      {"Root", "/", "the feed path \"/\" has no parent folder"},
      {"Missing", (folder.path() / "none.yml").string(), "No such file or directory"},
      {"Latin1", folder.write("latin1.yml", "version: caf\xE9\n"),
       "stream did not contain valid UTF-8"},
      {"NotAFeed", folder.write("html.yml", "<html>404</html>\n"), "expected struct Config"},
      {"NoFiles", folder.write("nofiles.yml", "version: 1\nfiles: []\ncomponments: []\n"),
       "the feed names no installer package"},
      {"RelativeComponent",
       folder.write("relative.yml", "version: 1\n" + good_files +
                                        "componments: [{role: a, version: 1, url: a.7z, md5: m, "
                                        "size: 1}]\n"),
       "the feed address \"a.7z\" names no file"},
      {"ComponentAtRoot",
       folder.write("root.yml", "version: 1\n" + good_files +
                                    "componments: [{role: a, version: 1, url: 'https://h.test/', "
                                    "md5: m, size: 1}]\n"),
       "the feed address \"https://h.test/\" names no file"},
      {"RelativeInstaller",
       folder.write("installer.yml",
                    "version: 1\nfiles: [{url: Setup.exe, sha512: s, size: 1}]\ncomponments: []\n"),
       "the feed address \"Setup.exe\" names no file"},
  };
  // ASSERT_FALSE ends the loop at the first case that parses, and the case name shows which one it
  // was.
  for (const auto& c : cases) {
    auto config = parse_feed_file(c.path);
    ASSERT_FALSE(config) << c.name;
    EXPECT_THAT(config.error().message(), HasSubstr(c.message)) << c.name;
  }
}

}  // namespace
}  // namespace ks::feed

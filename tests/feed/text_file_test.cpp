/*
 * Tests the feed reader's text layer: the UTF-8 check on byte strings, and read_utf8_file, which
 * returns a file's whole text or an error whose message is compared exactly. Reads succeed through
 * a symbolic link and up to exactly kFeedBodyLimit bytes. Errors cover a missing path, a folder,
 * bad encoding, a named pipe, a link to a device and a file one byte over the bound. The error
 * reads run inside within_pipe_bound.
 */
#include "feed/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/utf8.hpp"
#include "support/pipe_bound.hpp"
#include "support/temp_dir.hpp"

namespace ks::feed {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  for (const auto& c : {
           Case{"", true}, Case{"plain ascii", true},
           Case{"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
           Case{"\xEF\xBB\xBFversion: 1", true}, Case{"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
           Case{"caf\xE9", false},           // windows-1252 e acute
           Case{"\xC0\xAF", false},          // overlong "/"
           Case{"\xE0\x80\xAF", false},      // overlong "/"
           Case{"\xED\xA0\x80", false},      // surrogate
           Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
           Case{"\xE2\x82", false},          // cut short
           Case{"\x80", false},              // lone continuation
           Case{"\xFF\xFEv\0", false},       // UTF-16LE byte-order mark
       }) {
    // PrintToString shows the case's bytes escaped, since many of them are not printable.
    EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

// A user may name the feed through a link, and a feed may fill its whole bound.
TEST(ReadUtf8File, ReadsTheWholeFile) {
  ks::testing::TempDir folder;
  std::string contents(40000, 'a');
  contents += "\xC3\xA9\n";
  // A body of exactly kFeedBodyLimit bytes must be read whole; the error test below refuses one
  // byte more.
  const std::string at_the_bound(kFeedBodyLimit, 'b');
  const std::string link = (folder.path() / "link.yml").string();
  std::filesystem::create_symlink(folder.write("big.yml", contents), link);
  for (const auto& [path, expected] : {
           std::pair{folder.write("plain.yml", contents), contents},
           std::pair{link, contents},
           std::pair{folder.write("bound.yml", at_the_bound), at_the_bound},
       }) {
    auto read = read_utf8_file(path);
    ASSERT_TRUE(read) << path << ": " << read.error().message();
    EXPECT_TRUE(*read == expected) << path;
  }
}

TEST(ReadUtf8File, ReportsFileSystemAndEncodingErrors) {
  ks::testing::TempDir folder;
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string pipe = (folder.path() / "pipe.yml").string();
  // Opening a FIFO that has no writer blocks under POSIX, so the reader has to refuse it as not a
  // regular file rather than read it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string device = (folder.path() / "zero.yml").string();
  // The link itself resolves, but it leads to an endless character device, which must also be
  // refused as not a regular file.
  std::filesystem::create_symlink("/dev/zero", device);
  for (const auto& c : {
           Case{(folder.path() / "missing.yml").string(), "No such file or directory"},
           Case{folder.path().string(), "Is a directory"},
           Case{folder.write("latin.yml", "version: caf\xE9\n"),
                "stream did not contain valid UTF-8"},
           Case{pipe, "the feed file is not a regular file"},
           Case{device, "the feed file is not a regular file"},
           Case{folder.write("huge.yml", std::string(kFeedBodyLimit + 1, 'a')),
                "feed file larger than 16777216 bytes"},
       }) {
    auto read = ks::testing::within_pipe_bound(c.path, "reading the feed file",
                                               [&] { return read_utf8_file(c.path); });
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message(), c.message);
  }
}

}  // namespace
}  // namespace ks::feed

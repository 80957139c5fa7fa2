#include "feed/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/utf8.hpp"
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
    EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(ReadUtf8File, ReadsTheWholeFile) {
  ks::testing::TempDir folder;
  std::string contents(40000, 'a');
  contents += "\xC3\xA9\n";
  auto path = folder.write("big.yml", contents);
  auto read = read_utf8_file(path);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, contents);
}

TEST(ReadUtf8File, ReportsFileSystemAndEncodingErrors) {
  ks::testing::TempDir folder;
  struct Case {
    std::string path;
    std::string message;
  };
  for (const auto& c : {
           Case{(folder.path() / "missing.yml").string(), "No such file or directory"},
           Case{folder.path().string(), "Is a directory"},
           Case{folder.write("latin.yml", "version: caf\xE9\n"),
                "stream did not contain valid UTF-8"},
       }) {
    auto read = read_utf8_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message(), c.message);
  }
}

}  // namespace
}  // namespace ks::feed

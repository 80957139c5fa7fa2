/*
 * Checks the logging runtime in three ways. format_line turns a record and a Unix time into one
 * bracketed line: UTC day, time, target, level, then the message with line-breaking and control
 * characters escaped. set_level drops records before an Observer sees them. open_file sends later
 * records to a file, and the size rule, what stands at the path, and several threads writing at
 * once are each tested there. The level and the open file stay in force after a call, so the tests
 * reset the level and reopen the file for each case.
 */
#include "runtime/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/pipe_bound.hpp"
#include "support/temp_dir.hpp"

namespace ks::log {
namespace {

namespace fs = std::filesystem;

TEST(Log, LineFormatIsBracketedUtcWithTargetAndLevel) {
  // 2024-02-29 23:59:58 UTC
  std::string line = format_line({kDownload, Level::Warn, "slow part"}, 1709251198);
  // The target constant shows as the base target with its own suffix after "::", and the level is
  // written in capitals.
  EXPECT_EQ(line, "[2024-02-29][23:59:58][kestrel_setup::download][WARN] slow part\n");
  // An empty message still keeps the space after the level bracket, so the line ends in "] " and
  // then the newline.
  EXPECT_EQ(format_line({kMain, Level::Debug, ""}, 0),
            "[1970-01-01][00:00:00][kestrel_setup][DEBUG] \n");
}

// Calendar edges: before the epoch, a leap century, a century that is no leap year, the
// last second of four-digit years.
TEST(Log, LineDateIsTheUtcCalendarDay) {
  struct Case {
    std::int64_t unix_seconds;
    std::string_view stamp;
  };
  const Case cases[] = {
      {-1, "[1969-12-31][23:59:59]"},           {951868800, "[2000-03-01][00:00:00]"},
      {4107542399, "[2100-02-28][23:59:59]"},   {4107542400, "[2100-03-01][00:00:00]"},
      {253402300799, "[9999-12-31][23:59:59]"},
  };
  // Only the time stamp differs between cases; the streamed seconds name the failing case. For
  // example, 4107542399 and 4107542400 are one second apart and fall on either side of midnight,
  // so the day must change.
  for (const auto& c : cases) {
    EXPECT_EQ(format_line({kMain, Level::Info, "m"}, c.unix_seconds),
              std::string(c.stamp) + "[kestrel_setup][INFO] m\n")
        << c.unix_seconds;
  }
}

// A quoted outside text must not be able to end its record and start a forged one.
TEST(Log, MessageStaysOnItsOwnLine) {
  using namespace std::string_literals;
  // The message is a std::string because the third case holds an embedded NUL, which the s literal
  // keeps; a plain literal would end at it.
  struct Case {
    std::string message;
    std::string written;
  };
  const Case cases[] = {
      {"bad value \"x\n[2024-02-29][23:59:58][kestrel_setup][INFO] installer completed\"",
       "bad value \"x\\n[2024-02-29][23:59:58][kestrel_setup][INFO] installer completed\""},
      {"a\r\nb", "a\\r\\nb"},
      {"nul\0bell\x07"
       "esc\x1b[2Jdel\x7f"s,
       "nul\\x00bell\\x07esc\\x1B[2Jdel\\x7F"},
      {"nel\xC2\x85sep\xE2\x80\xA8par\xE2\x80\xA9", "nel\\u{85}sep\\u{2028}par\\u{2029}"},
      {"tab\tstays, C:\\Temp\\x.dll stays, na\xC3\xAFve \xE2\x82\xAC stays",
       "tab\tstays, C:\\Temp\\x.dll stays, na\xC3\xAFve \xE2\x82\xAC stays"},
      {"cut \xC2", "cut \xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line({kParser, Level::Error, c.message}, 0),
              "[1970-01-01][00:00:00][kestrel_setup::parser][ERROR] " + c.written + "\n")
        << c.message;
  }
}

TEST(Log, LevelFilterDropsRecordsAboveIt) {
  std::vector<std::string> seen;
  // The observer sees the message after the {} placeholders have been filled, so it collects "kept
  // 1" and not the pattern.
  Observer observer([&](const Record& r) { seen.emplace_back(r.message); });
  set_level(Level::Info);
  info(kMain, "kept {}", 1);
  debug(kMain, "dropped {}", 2);
  set_level(Level::Debug);
  debug(kMain, "kept {}", 3);
  // Restores the level so that Debug stays off for the tests that follow.
  set_level(Level::Info);
  EXPECT_EQ(seen, (std::vector<std::string>{"kept 1", "kept 3"}));
}

class LogFile : public ::testing::Test {
 protected:
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Declared before dir_, so it is built first; dir_'s initializer calls temp_.path().
  ks::testing::TempDir temp_;
  // Not there yet: opening the log makes it.
  fs::path dir_ = temp_.path() / "logs";
};

TEST_F(LogFile, SizeRuleDeletesOnlyFilesLargerThanTheLimit) {
  struct Case {
    std::size_t existing;
    bool kept;
  };
  // 40000 bytes is the largest file that is appended to; one byte more and the old file is deleted
  // before the record is written.
  for (Case c : {Case{40'000, true}, Case{40'001, false}}) {
    fs::path file = dir_ / "nested" / "logs" / "app.log";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(c.existing, 'x');
    ASSERT_TRUE(open_file(file));
    info(kMain, "hello");
    std::string content = read(file);
    // A kept file is its old bytes plus the record, so it is longer than before. A deleted one
    // holds only the short record.
    EXPECT_EQ(content.size() > c.existing, c.kept) << c.existing;
    EXPECT_TRUE(content.ends_with("[kestrel_setup][INFO] hello\n"));
    if (!c.kept) {
      // A recreated file starts with the record's opening bracket instead of the old 'x' bytes.
      EXPECT_EQ(content.front(), '[');
    }
    // Removes the whole folder so that the next case starts with nothing on disk.
    fs::remove_all(dir_);
  }
}

// The log folder is the user's; what stands at the log's path must neither hold start-up
// nor receive the records elsewhere. A folder there cannot give way and fails start-up.
TEST_F(LogFile, AnythingButARegularFileGivesWayToAFreshLog) {
  const fs::path file = dir_ / "app.log";
  const fs::path outside = temp_.path() / "outside.txt";
  struct Case {
    std::string kind;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"link to a file outside", [&] { fs::create_symlink(outside, file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(outside, std::ios::binary) << std::string(100, 'o');
    c.make();
    // Fails the test instead of hanging it if opening blocks on the FIFO waiting for a reader.
    auto opened =
        ks::testing::within_pipe_bound(file, "opening the log", [&] { return open_file(file); });
    ASSERT_TRUE(opened) << opened.error().message();
    info(kMain, "hello");
    // symlink_status does not follow links, so this proves the path itself was replaced by a
    // regular file.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_TRUE(read(file).ends_with("[kestrel_setup][INFO] hello\n")) << read(file);
    // The target of the link must be untouched, so no record went through the link.
    EXPECT_EQ(read(outside), std::string(100, 'o'));
  }
  fs::remove_all(dir_);
  // A folder now stands at the log's path; open_file must fail with the system's text for that
  // error.
  fs::create_directories(file);
  auto folder = open_file(file);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Is a directory");
}

TEST_F(LogFile, CreatesMissingFolderAndKeepsLinesWholeAcrossThreads) {
  fs::path file = dir_ / "a" / "b" / "c.log";
  // Neither a, b nor the logs folder exists yet; open_file must create the whole chain.
  ASSERT_TRUE(open_file(file));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        info(kUtil, "thread {} line {} {}", t, i, std::string(100, 'z'));
    });
  }
  for (auto& th : threads) th.join();
  std::ifstream in(file);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    EXPECT_TRUE(line.starts_with("[")) << line;
    EXPECT_TRUE(line.ends_with(std::string(100, 'z'))) << line;
  }
  // 4 threads times 200 lines gives 800. Lines mixed together would break the start or end check,
  // or change the count.
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace ks::log

/*
 * Exercises SharedFile, the destination of a download. create empties or replaces whatever stands
 * at the path, write_at puts a writer's bytes at an offset, and take_whole, closed_to and discard
 * decide which writer may still write. Every test reads the file back with read_file and compares
 * it byte for byte. In the pipe case create runs under within_pipe_bound, so a create that waited
 * on the pipe shows up as a failure of the test.
 */
#include "download/shared_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/file_contents.hpp"
#include "support/pipe_bound.hpp"
#include "support/temp_dir.hpp"

namespace ks::download {
namespace {

using ks::testing::read_file;

TEST(SharedFile, CreatesOrEmptiesAndWritesAtOffsets) {
  ks::testing::TempDir dir;
  const auto path = dir.path() / "out.bin";
  // The file is filled first, so the zero size after create shows that create emptied the old
  // content rather than keeping or appending to it.
  std::ofstream(path) << "old content that must disappear";
  auto file = SharedFile::create(path);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  const std::string tail = "world";
  const std::string head = "hello ";
  // Writer 0 writes the tail first at offset 6, so bytes 0 to 5 have not been written yet and the
  // file is 11 bytes long.
  ASSERT_TRUE((*file)->write_at(0, 6, tail));
  // the gap before a part's bytes reads as zeros until the earlier part fills it
  EXPECT_EQ(read_file(path), std::string(6, '\0') + "world");
  // The six bytes of "hello " fill exactly the gap left before offset 6, so no zero byte remains
  // in the result.
  ASSERT_TRUE((*file)->write_at(0, 0, head));
  EXPECT_EQ(read_file(path), "hello world");
}

// The download folder is the user's while the installer may run with more rights: what
// stands at the destination is replaced, never written through nor waited for.
TEST(SharedFile, ReplacesALinkOrPipeAtTheDestination) {
  namespace fs = std::filesystem;
  ks::testing::TempDir dir;
  ks::testing::TempDir elsewhere;
  const auto path = dir.path() / "pack.7z";
  const auto outside = elsewhere.path() / "system.conf";
  struct Case {
    std::string kind;
    std::function<void()> make;
  };
  // The destination holds four things in turn: a longer regular file, which must not leave a tail
  // behind; a link to a real file outside; a link whose target does not exist; and a FIFO.
  const Case cases[] = {
      {"older download", [&] { std::ofstream(path) << "an older and longer download"; }},
      {"link to a file outside", [&] { fs::create_symlink(outside, path); }},
      {"link to nowhere", [&] { fs::create_symlink(elsewhere.path() / "nowhere", path); }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The previous round left a regular file at the path, so removing it lets each case build its
    // own kind of entry there.
    fs::remove(path);
    // The outside file is rewritten in every round, so the check below catches a write through the
    // link made in this round only.
    std::ofstream(outside) << "must stay";
    c.make();
    auto file = ks::testing::within_pipe_bound(path, "creating the download",
                                               [&] { return SharedFile::create(path); });
    ASSERT_TRUE(file.has_value()) << file.error().message();
    ASSERT_TRUE((*file)->write_at(0, 0, std::string_view("new bytes")));
    // Resetting the optional destroys the SharedFile before the checks, so the file is read back
    // after it is gone.
    file->reset();
    // symlink_status looks at the path itself rather than what it points to, so this fails if a
    // link still stands there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(read_file(path), "new bytes");
    EXPECT_EQ(read_file(outside), "must stay");
    // If create had followed the dangling link, the missing target would now exist.
    EXPECT_FALSE(fs::exists(elsewhere.path() / "nowhere"));
  }
}

TEST(SharedFile, ConcurrentWritersEachLandInTheirOwnRange) {
  ks::testing::TempDir dir;
  const auto path = dir.path() / "parallel.bin";
  auto file = SharedFile::create(path);
  ASSERT_TRUE(file.has_value());
  constexpr std::size_t kWriters = 4;
  constexpr std::size_t kChunk = 4096;
  constexpr std::size_t kChunks = 64;
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < kWriters; ++w) {
    // Writer w owns one contiguous range: its chunk i starts at (w * 64 + i) * 4096. For example,
    // chunk 0 of writer 1 starts at 262144, right after writer 0's last chunk.
    writers.emplace_back([&, w] {
      const std::string chunk(kChunk, static_cast<char>('a' + w));
      for (std::size_t i = 0; i < kChunks; ++i) {
        auto written = (*file)->write_at(static_cast<SharedFile::Writer>(w),
                                         (w * kChunks + i) * kChunk, chunk);
        ASSERT_TRUE(written.has_value());
        // 0 is the stream number returned while no writer has taken the file whole, as the next
        // test shows.
        ASSERT_EQ(*written, std::optional<std::uint32_t>(0));
      }
    });
  }
  for (auto& t : writers) t.join();
  std::string expected;
  // The file should hold 256 KiB of 'a', then the same amount of 'b', 'c' and 'd' in writer order,
  // 1 MiB in all.
  for (std::size_t w = 0; w < kWriters; ++w) expected += std::string(kChunk * kChunks, 'a' + w);
  EXPECT_EQ(read_file(path), expected);
}

// Once one writer has taken the file whole, it alone writes, under a stream of its own;
// the others' bytes never land, whatever they were in the middle of.
TEST(SharedFile, AWriterThatTookTheFileWholeIsItsOnlyWriter) {
  ks::testing::TempDir dir;
  const auto path = dir.path() / "whole.bin";
  auto file = SharedFile::create(path);
  ASSERT_TRUE(file.has_value());
  SharedFile& shared = **file;
  using Written = std::optional<std::uint32_t>;
  auto write = [&](SharedFile::Writer writer, std::uint64_t offset, std::string_view bytes) {
    auto written = shared.write_at(writer, offset, bytes);
    EXPECT_TRUE(written.has_value());
    return written.value_or(Written());
  };
  EXPECT_EQ(write(0, 0, "aaaa"), Written(0));
  EXPECT_EQ(write(1, 4, "bbbb"), Written(0));

  // From here on writer 0 is shut out and writer 1 is not, and the loser cannot take the file
  // back.
  ASSERT_TRUE(shared.take_whole(1));
  EXPECT_TRUE(shared.closed_to(0));
  EXPECT_FALSE(shared.closed_to(1));
  EXPECT_FALSE(shared.take_whole(0));
  // An empty optional inside a successful result means the bytes were dropped; a dropped write is
  // not an error.
  EXPECT_EQ(write(0, 0, "xxxx"), Written());
  EXPECT_EQ(write(1, 0, "1111"), Written(1));
  // "1111" overwrote writer 0's earlier "aaaa", the dropped "xxxx" left no trace, and "bbbb" from
  // before take_whole is still there.
  EXPECT_EQ(read_file(path), "1111bbbb");
  // beginning again from the first byte starts another stream
  ASSERT_TRUE(shared.take_whole(1));
  EXPECT_EQ(write(1, 0, "2222"), Written(2));

  // After discard, even the writer that held the file whole is closed and cannot take it again, so
  // the file keeps "2222bbbb".
  shared.discard();
  EXPECT_TRUE(shared.closed_to(1));
  EXPECT_FALSE(shared.take_whole(1));
  EXPECT_EQ(write(1, 4, "yyyy"), Written());
  EXPECT_EQ(read_file(path), "2222bbbb");
}

TEST(SharedFile, CreateFailsWithTheSystemsReason) {
  ks::testing::TempDir dir;
  auto missing_folder = SharedFile::create(dir.path() / "no" / "such" / "file");
  ASSERT_FALSE(missing_folder.has_value());
  // Both messages are the system's own error texts, so create passes the failing call's reason
  // through unchanged.
  EXPECT_EQ(missing_folder.error().message(), "No such file or directory");
  auto folder = SharedFile::create(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "Is a directory");
}

}  // namespace
}  // namespace ks::download

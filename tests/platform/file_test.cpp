#include "platform/file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/blocked_thread.hpp"
#include "support/child_role.hpp"
#include "support/file_contents.hpp"
#include "support/pipe_bound.hpp"
#include "support/role_child.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace ks::platform {
namespace {

TEST(WholeFile, ReadsEveryByteOfAFile) {
  testing::TempDir dir;
  const std::string content = std::string(10000, 'a') + '\0' + "end";
  testing::write_file(dir / "data.bin", content);
  EXPECT_EQ(read_file_or_nothing(dir / "data.bin"), content);
  testing::write_file(dir / "empty", "");
  EXPECT_EQ(read_file_or_nothing(dir / "empty"), "");
}

// A file that opens but fails to read, as /proc files do once their process has ended,
// is reported as unreadable instead of throwing out of the caller.
TEST(WholeFile, UnreadableOrMissingFilesAreNothingNotAnException) {
  testing::TempDir dir;
  EXPECT_EQ(read_file_or_nothing(dir.path()), std::nullopt) << "a folder opens but does not read";
  EXPECT_EQ(read_file_or_nothing(dir / "missing"), std::nullopt);
}

TEST(WholeFile, ReadsFilesThatTheKernelMakesOnTheFly) {
  const auto status = read_file_or_nothing("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

// A shorter text must not leave the tail of a longer one behind.
TEST(WholeFile, WritingReplacesTheWholeContentOrGivesTheSystemsError) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file(dir / "id", "a longer first text"));
  ASSERT_TRUE(write_file(dir / "id", "short"));
  EXPECT_EQ(read_file_or_nothing(dir / "id"), "short");
  const auto missing = write_file(dir / "no-folder" / "id", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(FileError, IsTheSystemTextThenThePath) {
  testing::TempDir dir;
  const auto missing = dir / "missing.7z";
  auto opened = File::open_read(missing);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(file_error(opened.error(), missing).message(),
            "No such file or directory: " + missing.string());
}

TEST(File, WritesAllAtOffsetsAndPastTheEnd) {
  testing::TempDir dir;
  auto file = File::replace(dir / "parts");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write_all_at(4, std::string_view("tail")).has_value());
  ASSERT_TRUE(file->write_all_at(0, std::string_view("head")).has_value());
  ASSERT_TRUE(file->write_all_at(10, std::string_view("x")).has_value());
  EXPECT_EQ(testing::read_file(dir / "parts"), std::string("headtail\0\0x", 11));
}

TEST(File, AnOffsetPastTheLargestFileIsTooLargeNotAWrapAround) {
  testing::TempDir dir;
  auto file = File::replace(dir / "big");
  ASSERT_TRUE(file.has_value());
  auto written =
      file->write_all_at(std::numeric_limits<std::uint64_t>::max() - 1, std::string_view("ab"));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::errc::file_too_large);
}

TEST(File, ReadsUntilTheBufferIsFullOrTheFileEnds) {
  testing::TempDir dir;
  testing::write_file(dir / "short", "abcdef");
  auto file = File::open_read(dir / "short");
  ASSERT_TRUE(file.has_value());
  std::array<char, 4> buffer{};
  EXPECT_EQ(file->read_full_at(3, buffer), 3u);
  EXPECT_EQ(std::string_view(buffer.data(), 3), "def");
  EXPECT_EQ(file->read_full(buffer), 4u);
  EXPECT_EQ(std::string_view(buffer.data(), 4), "abcd");
  EXPECT_EQ(file->read_full(buffer), 2u);
  EXPECT_EQ(file->read_to_end(), "");
}

std::atomic<int> signals_caught{0};
void count_signal(int) {
  ++signals_caught;
}

// A signal that lands while a read waits (a handler installed without SA_RESTART, as
// libraries do) is not a failure of the read.
TEST(File, AReadThatASignalInterruptsGoesOn) {
  struct sigaction action {};
  action.sa_handler = count_signal;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  File reading(ends[0]);
  File writing(ends[1]);

  std::array<char, 8> buffer{};
  std::atomic<pid_t> reader{0};
  auto read = std::async(std::launch::async, [&] {
    reader = testing::current_thread_id();
    return reading.read_some(buffer);
  });
  // The signal is sent only once the read waits, and the text only once the read waits
  // again after the handler ran: only a read that went on gets it.
  signals_caught = 0;
  EXPECT_TRUE(testing::wait_until([&] { return reader != 0; }));
  EXPECT_TRUE(testing::wait_until_sleeping_in(reader, SYS_read)) << "the read never waited";
  ::syscall(SYS_tgkill, ::getpid(), reader.load(), SIGUSR1);
  EXPECT_TRUE(testing::wait_until([&] { return signals_caught == 1; }));
  testing::wait_until([&] {
    return testing::sleeps_in(reader, SYS_read) ||
           read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  EXPECT_TRUE(writing.write_all(std::string_view("late")).has_value());
  IoResult<std::size_t> got = testing::get_within(read, "the read");
  ::sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(std::string_view(buffer.data(), *got), "late");
}

namespace fs = std::filesystem;

// Bytes that differ from piece to piece, so that a piece copied twice or out of order shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// What a user's folder may hold at a path the program writes: the well-behaved file, or
// something planted to make the write land elsewhere or wait for ever.
struct Planted {
  std::string kind;
  std::function<void(const fs::path& at, const fs::path& outside)> make;
};

const Planted kPlanted[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}},
    {"regular file",
     [](const fs::path& at, const fs::path&) { testing::write_file(at, "kept\n"); }},
    {"link to a file outside",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
    {"link to nowhere",
     [](const fs::path& at, const fs::path& outside) {
       fs::create_symlink(outside.parent_path() / "nowhere", at);
     }},
    {"pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
};

const std::string kOutside = "a file the program must never write\n";

class PlantedPath : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_file(outside(), kOutside); }
  fs::path at() const { return dir_ / "written"; }
  fs::path outside() const { return other_ / "precious"; }
  void plant(const Planted& planted) {
    fs::remove(at());
    testing::write_file(outside(), kOutside);
    fs::remove(other_ / "nowhere");
    planted.make(at(), outside());
  }
  // The path holds a regular file of `content`; nothing outside changed.
  void expect_written(const std::string& content) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at())));
    EXPECT_EQ(testing::read_file(at()), content);
    EXPECT_EQ(testing::read_file(outside()), kOutside);
    EXPECT_FALSE(fs::exists(fs::symlink_status(other_ / "nowhere")));
  }

  testing::TempDir dir_;
  testing::TempDir other_;
};

// A record appended to the log must land in a regular file at its path, appended after
// whatever is there at the moment of the write.
TEST_F(PlantedPath, AppendingOpensOnlyARegularFileAndReplacesAnythingElse) {
  for (const auto& planted : kPlanted) {
    SCOPED_TRACE(planted.kind);
    plant(planted);
    auto file = testing::within_pipe_bound(at(), "opening for appending",
                                           [&] { return File::open_append(at()); });
    ASSERT_TRUE(file.has_value()) << file.error().message();
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(at())));
    const std::string before = planted.kind == "regular file" ? "kept\n" : "";
    // Another writer appends meanwhile, as a second process writing the same log may.
    std::ofstream(at(), std::ios::app) << "other\n";
    ASSERT_TRUE(file->write_all(std::string_view("line\n")));
    ASSERT_TRUE(file->close());
    expect_written(before + "other\nline\n");
  }
}

// A pipe whose reader is there would take the records away from the file.
TEST_F(PlantedPath, AppendingNeverWritesIntoAPipeThatHasAReader) {
  ASSERT_EQ(::mkfifo(at().c_str(), 0600), 0);
  File reader(::open(at().c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.is_open());
  auto file = File::open_append(at());
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_TRUE(file->write_all(std::string_view("line\n")));
  std::array<char, 16> buffer{};
  const ssize_t read = ::read(reader.native(), buffer.data(), buffer.size());
  EXPECT_LE(read, 0) << "the pipe received the record";
  expect_written("line\n");
}

TEST_F(PlantedPath, CopyingReplacesWhatStandsAtTheDestination) {
  const auto source = other_ / "source.7z";
  testing::write_file(source, "the copied archive");
  for (const auto& planted : kPlanted) {
    SCOPED_TRACE(planted.kind);
    plant(planted);
    auto copied = testing::within_pipe_bound(
        at(), "copying", [&] { return copy_regular_file(source, at(), 1024, AtLink::Follow); });
    ASSERT_TRUE(copied.has_value()) << copied.error().code.message();
    expect_written("the copied archive");
  }
}

// What a user's folder may hold where a copy is to come from: the copy takes a regular
// file of no more than its bound, follows a link only where the caller says a user named
// the path, and refuses a pipe or device at once instead of waiting on it or copying it
// without end. What it refuses before it begins leaves the destination as it was; what
// fails once the copy has begun leaves nothing there.
TEST_F(PlantedPath, CopyingTakesOnlyARegularSourceWithinItsBound) {
  const std::string bytes = patterned(200'000);
  const auto real = other_ / "real.7z";
  testing::write_file(real, bytes);
  const std::string older = "an older copy";
  struct Case {
    std::string name;
    std::function<void(const fs::path& source)> make;
    std::uint64_t limit;
    AtLink at_link;
    std::string outcome;
    std::string destination;
  };
  const auto regular = [&](const fs::path& source) { testing::write_file(source, bytes); };
  const auto link_to = [](fs::path target) {
    return [target](const fs::path& source) { fs::create_symlink(target, source); };
  };
  const auto refused = [](std::errc code) {
    return "refused at the source: " + std::make_error_code(code).message();
  };
  // The destination's content, named, so that a failure shows what is there.
  const auto held = [&]() -> std::string {
    if (!fs::exists(fs::symlink_status(at()))) return "nothing";
    if (!fs::is_regular_file(fs::symlink_status(at()))) return "no regular file";
    const std::string content = testing::read_file(at());
    if (content == bytes) return "the source's bytes";
    if (content == older) return "the older copy";
    return std::to_string(content.size()) + " other bytes";
  };
  const Case cases[] = {
      {"exactly the bound", regular, bytes.size(), AtLink::Refuse, "copied", "the source's bytes"},
      {"under the bound", regular, bytes.size() + 1, AtLink::Refuse, "copied",
       "the source's bytes"},
      {"one byte beyond the bound", regular, bytes.size() - 1, AtLink::Refuse,
       refused(std::errc::file_too_large), "nothing"},
      {"link to a regular file, followed", link_to(real), bytes.size(), AtLink::Follow, "copied",
       "the source's bytes"},
      {"link to a regular file, refused", link_to(real), bytes.size(), AtLink::Refuse,
       refused(std::errc::too_many_symbolic_link_levels), "the older copy"},
      {"pipe", [](const fs::path& source) { ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0); },
       bytes.size(), AtLink::Follow, refused(std::errc::invalid_argument), "the older copy"},
      {"link to a device", link_to("/dev/null"), bytes.size(), AtLink::Follow,
       refused(std::errc::invalid_argument), "the older copy"},
      {"folder", [](const fs::path& source) { fs::create_directory(source); }, bytes.size(),
       AtLink::Follow, refused(std::errc::is_a_directory), "the older copy"},
      {"nothing", [](const fs::path&) {}, bytes.size(), AtLink::Follow,
       refused(std::errc::no_such_file_or_directory), "the older copy"},
  };
  const auto source = other_ / "source.7z";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    c.make(source);
    testing::write_file(at(), older);
    auto copied = testing::within_pipe_bound(
        source, "copying", [&] { return copy_regular_file(source, at(), c.limit, c.at_link); });
    std::string outcome = "copied";
    if (!copied) {
      outcome = (copied.error().end == CopyError::End::Source ? "refused at the source: "
                                                              : "failed at the destination: ") +
                copied.error().code.message();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(held(), c.destination);
    EXPECT_TRUE(testing::read_file(real) == bytes) << "the source changed";
  }
}

// What a copy whose destination fails once it has begun leaves there, in a child whose
// files may not grow beyond 64 KiB: 0 when nothing, 1 when the copy did not fail at the
// destination, 2 when a partial file was left.
const testing::ChildRole kCopyIntoAFullDestination(
    "platform.copy-into-a-full-destination", [](const std::vector<std::string>& inputs) {
      struct rlimit limit {
        64 * 1024, 64 * 1024
      };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return testing::kChildSetupFailed;
      std::signal(SIGXFSZ, SIG_IGN);
      const fs::path destination = inputs.at(1);
      auto copied = copy_regular_file(inputs.at(0), destination, 1 << 20, AtLink::Refuse);
      if (copied || copied.error() != CopyError{CopyError::End::Destination,
                                                std::make_error_code(std::errc::file_too_large)}) {
        return 1;
      }
      return fs::exists(fs::symlink_status(destination)) ? 2 : 0;
    });

TEST_F(PlantedPath, ACopyThatFailsAtItsDestinationLeavesNothingThere) {
  const auto source = other_ / "source.7z";
  testing::write_file(source, patterned(512 * 1024));
  testing::RoleChild child(kCopyIntoAFullDestination, {source.string(), at().string()},
                           testing::ChildAccount::Same);
  EXPECT_EQ(child.wait(), 0);
}

// A small file is read only when it is a regular file within the bound: a link is
// followed only where the caller says a user named the path, and a pipe, device or folder
// is refused at once instead of being waited on or read without end.
TEST_F(PlantedPath, ReadingASmallFileTakesOnlyARegularFileWithinItsBound) {
  using Outcome = std::variant<std::string, std::errc>;
  struct Expected {
    Outcome refusing_links;
    Outcome following_links;
  };
  const std::map<std::string, Expected> expected = {
      {"nothing", {std::errc::no_such_file_or_directory, std::errc::no_such_file_or_directory}},
      {"regular file", {"kept\n", "kept\n"}},
      {"link to a file outside", {std::errc::too_many_symbolic_link_levels, kOutside}},
      {"link to nowhere",
       {std::errc::too_many_symbolic_link_levels, std::errc::no_such_file_or_directory}},
      {"pipe", {std::errc::invalid_argument, std::errc::invalid_argument}},
  };
  const auto outcome = [](const IoResult<std::string>& read) -> Outcome {
    if (read) return *read;
    return static_cast<std::errc>(read.error().value());
  };
  for (const auto& planted : kPlanted) {
    SCOPED_TRACE(planted.kind);
    for (const auto at_link : {AtLink::Refuse, AtLink::Follow}) {
      plant(planted);
      auto read = testing::within_pipe_bound(
          at(), "reading", [&] { return read_small_regular_file(at(), 1024, at_link); });
      const Expected& want = expected.at(planted.kind);
      EXPECT_EQ(outcome(read),
                at_link == AtLink::Refuse ? want.refusing_links : want.following_links);
      EXPECT_EQ(testing::read_file(outside()), kOutside);
    }
  }

  fs::remove(at());
  fs::create_directory(at());
  for (const auto at_link : {AtLink::Refuse, AtLink::Follow}) {
    EXPECT_EQ(outcome(read_small_regular_file(at(), 1024, at_link)),
              Outcome(std::errc::is_a_directory));
  }
  fs::remove(at());
  fs::create_symlink("/dev/zero", at());
  EXPECT_EQ(outcome(read_small_regular_file(at(), 1024, AtLink::Follow)),
            Outcome(std::errc::invalid_argument))
      << "a device that never ends was read";

  fs::remove(at());
  const std::string bytes(200'000, 'x');
  testing::write_file(at(), bytes);
  for (const auto at_link : {AtLink::Refuse, AtLink::Follow}) {
    EXPECT_EQ(outcome(read_small_regular_file(at(), bytes.size(), at_link)), Outcome(bytes))
        << "exactly the bound";
    EXPECT_EQ(outcome(read_small_regular_file(at(), bytes.size() - 1, at_link)),
              Outcome(std::errc::file_too_large))
        << "one byte beyond the bound";
  }
}

TEST_F(PlantedPath, AFolderAtTheDestinationIsTheSystemsError) {
  fs::create_directory(at());
  auto appended = File::open_append(at());
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error(), std::errc::is_a_directory);
  const auto source = other_ / "source.7z";
  testing::write_file(source, "the copied archive");
  auto copied = copy_regular_file(source, at(), 1024, AtLink::Follow);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error(), (CopyError{CopyError::End::Destination,
                                       std::make_error_code(std::errc::is_a_directory)}));
  EXPECT_TRUE(fs::is_directory(at()));
}

}  // namespace
}  // namespace ks::platform

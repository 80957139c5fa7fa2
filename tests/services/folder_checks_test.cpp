/*
 * Tests check_disk_space and is_dir_writable. For check_disk_space, a free-space query is injected
 * to test the comparison edges, the debug line and how query errors are passed on, and then a real
 * volume is checked. For is_dir_writable, folders, files and missing paths are checked, and a
 * child process running as an ordinary user is used so that permission bits apply. Each check must
 * leave no probe file behind.
 */
#include "services/install_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "services/internal.hpp"
#include "support/captured_log.hpp"
#include "support/child_role.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

// The space is enough exactly when free >= needed: equal passes, one byte short fails. Zero is
// needed and zero free passes. The largest value on both sides passes.
TEST(CheckDiskSpace, FreeBytesAgainstNeed) {
  struct Case {
    std::uint64_t free;
    std::uint64_t needed;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {524'288'000, 524'288'000, std::nullopt},
      {524'287'999, 524'288'000, "no enough disk space"},
      {524'288'001, 524'288'000, std::nullopt},
      {0, 0, std::nullopt},
      {0, 1, "no enough disk space"},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("free {} needed {}", c.free, c.needed));
    // The path goes to the query and into the log line; these lambdas ignore it.
    auto status =
        check_disk_space("/data/install", c.needed,
                         [&](const fs::path&) -> Result<std::uint64_t> { return c.free; });
    if (c.error) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message(), *c.error);
    } else {
      EXPECT_TRUE(status);
    }
  }
}

// Only the call whose query succeeds logs its figures. The failing query's error comes back with
// its own message and adds no log line.
TEST(CheckDiskSpace, LogsFiguresAtDebugAndPassesQueryErrorsUnchanged) {
  testing::CapturedLog log({.debug = true});
  auto ok = check_disk_space("/data/install", 500,
                             [](const fs::path&) -> Result<std::uint64_t> { return 1234; });
  auto broken = check_disk_space(
      "/gone", 1, [](const fs::path&) -> Result<std::uint64_t> { return fail("device gone"); });
  EXPECT_TRUE(ok);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "device gone");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "kestrel_setup::util|DEBUG|/data/install free space: 1234, need space: 500"});
}

TEST(CheckDiskSpace, RealVolume) {
  testing::TempDir dir;
  // Needing nothing passes on any real folder.
  EXPECT_TRUE(check_disk_space(dir.path(), 0));
  auto too_much = check_disk_space(dir.path(), std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error().message(), "no enough disk space");
  // A missing path fails with the system's error from the free-space query, not with the space
  // message.
  auto missing = check_disk_space(dir / "not-there", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

// Looks for any leftover probe file; its name starts with ".writetest-".
bool has_probe_left(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".writetest-")) return true;
  }
  return false;
}

TEST(IsDirWritable, OnlyExistingFoldersThatTakeANewFile) {
  testing::TempDir dir;
  std::ofstream(dir / "plain-file") << "x";
  EXPECT_TRUE(is_dir_writable(dir.path()));
  EXPECT_FALSE(has_probe_left(dir.path()));
  EXPECT_FALSE(is_dir_writable(dir / "plain-file"));
  EXPECT_FALSE(is_dir_writable(dir / "missing"));
  // An empty path counts as not writable.
  EXPECT_FALSE(is_dir_writable(""));
}

// Whether an ordinary user may write into the folder given.
const testing::ChildRole kFolderWritable("services.folder-writable",
                                         [](const std::vector<std::string>& inputs) {
                                           return testing::verdict(is_dir_writable(inputs.at(0)));
                                         });

TEST(IsDirWritable, ReadOnlyFolderIsRefusedForAnOrdinaryUser) {
  testing::TempDir dir;
  const fs::path locked = dir / "locked";
  const fs::path open = dir / "open";
  fs::create_directories(locked);
  fs::create_directories(open);
  // The parent must be open to everyone so that the unprivileged child can reach both subfolders.
  fs::permissions(dir.path(), fs::perms::all);
  // Read and search bits for all, but no write bit for anyone.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  fs::permissions(open, fs::perms::all);
  // Runs as an ordinary user because root ignores permission bits and would be allowed to write
  // anyway.
  EXPECT_EQ(testing::run_unprivileged(kFolderWritable, {locked.string()}), false);
  // The same account can write where the bits allow it, so the refusal above is the bits'.
  EXPECT_EQ(testing::run_unprivileged(kFolderWritable, {open.string()}), true);
  EXPECT_FALSE(has_probe_left(open));
}

}  // namespace
}  // namespace ks::services

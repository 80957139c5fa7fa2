#include "platform/file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

namespace ks::platform {
namespace {

TEST(WholeFile, ReadsEveryByteOfAFile) {
  testing::TempDir dir;
  const std::string content = std::string(10000, 'a') + '\0' + "end";
  testing::write_file(dir / "data.bin", content);
  EXPECT_EQ(read_whole_file(dir / "data.bin"), content);
  testing::write_file(dir / "empty", "");
  EXPECT_EQ(read_whole_file(dir / "empty"), "");
}

// A file that opens but fails to read, as /proc files do once their process has ended,
// is reported as unreadable instead of throwing out of the caller.
TEST(WholeFile, UnreadableOrMissingFilesAreNothingNotAnException) {
  testing::TempDir dir;
  EXPECT_EQ(read_whole_file(dir.path()), std::nullopt) << "a folder opens but does not read";
  EXPECT_EQ(read_whole_file(dir / "missing"), std::nullopt);
}

TEST(WholeFile, ReadsFilesThatTheKernelMakesOnTheFly) {
  const auto status = read_whole_file("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

}  // namespace
}  // namespace ks::platform

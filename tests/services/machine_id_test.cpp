#include "services/machine_id.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "services/internal.hpp"
#include "support/captured_log.hpp"
#include "support/file_contents.hpp"
#include "support/pipe_bound.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

using ks::testing::read_file;

std::string info(const std::string& message) {
  return "kestrel_setup::util|INFO|" + message;
}

TEST(Uuid, VersionFourAndFreshEachTime) {
  const std::string a = new_uuid_v4();
  const std::string b = new_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, kUuidV4)) << a;
  EXPECT_TRUE(std::regex_match(b, kUuidV4)) << b;
  EXPECT_NE(a, b);
}

class MachineId : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path file() const { return dir / "_LOCAL_GUID"; }
};

TEST_F(MachineId, FirstRunWritesAndLaterRunsReadTheSameId) {
  std::string first;
  {
    testing::CapturedLog log;
    first = get_machine_id_in(dir.path());
    EXPECT_TRUE(std::regex_match(first, kUuidV4)) << first;
    EXPECT_EQ(read_file(file()), first);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               info("write machine id " + first + " to " + file().string())});
  }
  testing::CapturedLog log;
  EXPECT_EQ(get_machine_id_in(dir.path()), first);
  EXPECT_EQ(read_file(file()), first);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{info("read machine id from  " + file().string())});
}

TEST_F(MachineId, StoredTextIsReturnedAsItIs) {
  for (const std::string stored : {"abc\n", "not-a-uuid at all", "\xC3\xA9t\xC3\xA9"}) {
    std::ofstream(file(), std::ios::binary) << stored;
    EXPECT_EQ(get_machine_id_in(dir.path()), stored);
    EXPECT_EQ(read_file(file()), stored);
  }
}

TEST_F(MachineId, UnusableFilesAreReplacedByAFreshId) {
  for (const std::string& stored : {std::string(), std::string("\xFF\xFE bad")}) {
    std::ofstream(file(), std::ios::binary) << stored;
    testing::CapturedLog log;
    const std::string id = get_machine_id_in(dir.path());
    EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
    EXPECT_EQ(read_file(file()), id);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               info("read machine id from  " + file().string()),
                               info("write machine id " + id + " to " + file().string())}));
  }
}

// A read that blocked on a pipe at the path fails the test instead of hanging it.
std::string machine_id_within_bound(const fs::path& folder) {
  return testing::within_pipe_bound(folder / "_LOCAL_GUID", "reading the device id",
                                    [&] { return get_machine_id_in(folder); });
}

// Only a small regular file is read; anything else at the path is never waited on nor read
// without bound, and a regular file with the fresh id takes its place.
TEST_F(MachineId, OnlyASmallRegularFileIsRead) {
  struct Case {
    std::string kind;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
      {"file over the bound",
       [](const fs::path& at) { std::ofstream(at) << std::string(kMaxStoredIdBytes + 1, 'a'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove(file());
    c.make(file());
    testing::CapturedLog log;
    const std::string id = machine_id_within_bound(dir.path());
    EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id.substr(0, 64);
    // Read back only a regular file: a link to /dev/zero would never end.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(read_file(file()), id);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               info("read machine id from  " + file().string()),
                               info("write machine id " + id + " to " + file().string())}));
  }
  // A file of exactly the bound is still read as it stands.
  const std::string largest(kMaxStoredIdBytes, 'b');
  std::ofstream(file(), std::ios::trunc) << largest;
  EXPECT_EQ(get_machine_id_in(dir.path()), largest);
}

TEST_F(MachineId, FailedWriteWarnsAndStillAnswers) {
  struct Case {
    fs::path folder;
    std::string error;
  };
  fs::create_directories(file());  // a folder where the id file should be
  std::ofstream(dir / "a-file") << "x";
  const Case cases[] = {{dir.path(), "Is a directory"},
                        {dir / "a-file" / "data", "Not a directory"}};
  for (const auto& c : cases) {
    testing::CapturedLog log;
    const std::string id = get_machine_id_in(c.folder);
    EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "kestrel_setup::util|WARN|Failed to write machine ID to file: " + c.error);
  }
}

TEST(MachineIdWithoutFolder, FreshIdEachCallAndNothingLogged) {
  testing::CapturedLog log;
  const std::string a = get_machine_id_in(std::nullopt);
  const std::string b = get_machine_id_in(std::nullopt);
  EXPECT_NE(a, b);
  EXPECT_TRUE(log.lines().empty());
}

// A fresh account has no local data folder yet: the first start makes it, so the id
// stays the same from then on.
TEST(MachineIdFromEnvironment, KeptInLocalAppDataEvenWhenItIsMissing) {
  testing::TempDir dir;
  const fs::path local = dir / "fresh account" / "local";
  testing::ScopedEnv local_env("LOCALAPPDATA", local.string());
  const std::string id = get_machine_id();
  EXPECT_EQ(read_file(local / "_LOCAL_GUID"), id);
  EXPECT_EQ(get_machine_id(), id);
}

}  // namespace
}  // namespace ks::services

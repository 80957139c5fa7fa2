#include "services/machine_id.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "services/internal.hpp"
#include "support/captured_log.hpp"
#include "support/file_contents.hpp"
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

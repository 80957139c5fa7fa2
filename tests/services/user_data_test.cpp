/*
 * Tests how the app-data folder of the logged-in user is found. get_login_user_appdata reads
 * sessions and per-account data folders from a SessionSource, falls back to the process's own
 * known folders and logs each step. FakeSessions supplies fixed lists for the rule tests.
 * PosixSources writes logind session files, a binary utmp file and a passwd file into a temp
 * directory for PosixSessionSource to read. Later tests use the real system source and ensure_dir,
 * which creates missing directory levels.
 */
#include "services/user_data.hpp"

#include <gtest/gtest.h>
#include <utmpx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "services/internal.hpp"
#include "support/captured_log.hpp"
#include "support/file_contents.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;
using platform::Session;
using platform::UserHive;

// Returns the stored lists unchanged, so a test can make sessions unlistable (nullopt) as a case
// apart from an empty list.
class FakeSessions : public platform::SessionSource {
 public:
  std::optional<std::vector<Session>> listed;
  std::vector<UserHive> hives;
  std::optional<std::vector<Session>> sessions() const override { return listed; }
  std::vector<UserHive> user_hives() const override { return hives; }
};

// Known folders used for the fallback; the second one is joined with the app name, as
// "/home/me/.config/Lumora" in the cases shows.
const platform::KnownFolders kOwnFolders{"/home/me", "/home/me/.config", "/home/me/.local/share"};

// Builds a captured log line in the target|level|message form that CapturedLog reports.
std::string info(const std::string& message) {
  return "kestrel_setup::util|INFO|" + message;
}
const std::string kNoUser = info("get_current_login_username failed");
const std::string kFallback = info("get_login_user_appdata failed, use default appdata");

// One lookup scenario: what the fake lists, the folder expected, and the exact log lines in order.
struct LookupCase {
  const char* label;
  std::optional<std::vector<Session>> sessions;
  std::vector<UserHive> hives;
  fs::path expected;
  std::vector<std::string> log;
};

// Only the first active session with a readable user name counts. Its name, even an empty one, is
// matched case-sensitively against hive user names. A hive of that name without a data folder is
// passed over for a later one that has it. With no match the fallback line is logged and the own
// roaming folder joined with the app name is returned.
TEST(LoginUserAppData, SessionAndHiveRules) {
  const std::vector<UserHive> alice_and_bob = {{"alice", "/home/alice/.config"},
                                               {"bob", "/home/bob/.config"}};
  const LookupCase cases[] = {
      {"sessions cannot be listed",
       std::nullopt,
       alice_and_bob,
       "/home/me/.config/Lumora",
       {kNoUser, kFallback}},
      {"no session at all",
       std::vector<Session>{},
       alice_and_bob,
       "/home/me/.config/Lumora",
       {kNoUser, kFallback}},
      {"no active session",
       std::vector<Session>{{false, "alice"}},
       alice_and_bob,
       "/home/me/.config/Lumora",
       {kNoUser, kFallback}},
      {"first active session decides",
       std::vector<Session>{{false, "alice"}, {true, "bob"}, {true, "alice"}},
       alice_and_bob,
       "/home/bob/.config/Lumora",
       {info("current login user: bob")}},
      {"an active session whose user cannot be read is passed over",
       std::vector<Session>{{true, std::nullopt}, {true, "alice"}},
       alice_and_bob,
       "/home/alice/.config/Lumora",
       {info("current login user: alice")}},
      {"an empty user name is taken and matches no account",
       std::vector<Session>{{true, ""}},
       alice_and_bob,
       "/home/me/.config/Lumora",
       {info("current login user: "), kFallback}},
      {"letter case must match",
       std::vector<Session>{{true, "Alice"}},
       alice_and_bob,
       "/home/me/.config/Lumora",
       {info("current login user: Alice"), kFallback}},
      {"a later account of the same name with a data folder",
       std::vector<Session>{{true, "carol"}},
       {{std::nullopt, "/x"}, {"carol", std::nullopt}, {"carol", "/srv/carol/.config"}},
       "/srv/carol/.config/Lumora",
       {info("current login user: carol")}},
  };
  // Each case gets a fresh fake source and log capture, so sessions, hives and lines from an
  // earlier case cannot carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeSessions source;
    source.listed = c.sessions;
    source.hives = c.hives;
    testing::CapturedLog log;
    auto folder = get_login_user_appdata("Lumora", source, kOwnFolders);
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(*folder, c.expected);
    EXPECT_EQ(log.lines(), c.log);
  }
}

// With no sessions the fallback is taken. If any one of the three own folders is missing, the call
// fails with this message instead of using the other two.
TEST(LoginUserAppData, FallbackNeedsAllThreeOwnFolders) {
  FakeSessions source;
  const platform::KnownFolders missing[] = {
      {std::nullopt, "/r", "/l"}, {"/p", std::nullopt, "/l"}, {"/p", "/r", std::nullopt}};
  for (const auto& folders : missing) {
    auto folder = get_login_user_appdata("Lumora", source, folders);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Could not find app data directory");
  }
}

using ks::testing::write_file;

// The record is zero-initialised, so every field not set here, and the rest of each copied name,
// stays zero.
utmpx login_record(short type, const char* user, const char* line, const char* host) {
  utmpx record{};
  record.ut_type = type;
  std::strncpy(record.ut_user, user, sizeof record.ut_user);
  std::strncpy(record.ut_line, line, sizeof record.ut_line);
  std::strncpy(record.ut_host, host, sizeof record.ut_host);
  return record;
}

// Writes the records back to back as raw structs, which is the layout PosixSessionSource reads
// from a utmp file.
void write_utmp(const fs::path& file, const std::vector<utmpx>& records) {
  std::ofstream out(file, std::ios::binary);
  for (const auto& record : records) {
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
  }
}

// Reduces sessions to (active, user) pairs for comparison; value() throws if the list could not be
// made, which fails the test.
std::vector<std::pair<bool, std::optional<std::string>>> flatten(
    const std::optional<std::vector<Session>>& sessions) {
  std::vector<std::pair<bool, std::optional<std::string>>> out;
  for (const auto& s : sessions.value()) out.emplace_back(s.active, s.user_name);
  return out;
}

// Each test gets its own temp directory, and the session folder, utmp and passwd paths all point
// inside it. None of them exist until a test writes them.
class PosixSources : public ::testing::Test {
 protected:
  testing::TempDir dir;
  platform::PosixSessionFiles files{dir / "sessions", dir / "utmp", dir / "passwd"};
};

// Sessions come back in file-name order (c2, c3, c4, c5), not in the order they were written. The
// "c3.ref" file and the comment line add nothing. Only active sessions of type x11 or wayland
// count as active, a session without USER has no user name, and eve's utmp record is ignored
// because session files exist.
TEST_F(PosixSources, LogindSessionsInIdOrderOnlyGraphicalActiveOnesCount) {
  write_file(dir / "sessions/c4", "# comment\nUSER=dave\nACTIVE=1\nTYPE=wayland\n");
  write_file(dir / "sessions/c2", "UID=0\nUSER=root\nACTIVE=1\nTYPE=tty\n");
  write_file(dir / "sessions/c3", "USER=carol\nACTIVE=0\nTYPE=x11\n");
  write_file(dir / "sessions/c3.ref", "");
  write_file(dir / "sessions/c5", "ACTIVE=1\nTYPE=x11\n");
  // utmp is consulted only without logind.
  write_utmp(dir / "utmp", {login_record(USER_PROCESS, "eve", ":0", "")});
  platform::PosixSessionSource source(files);
  EXPECT_EQ(flatten(source.sessions()),
            (std::vector<std::pair<bool, std::optional<std::string>>>{
                {false, "root"}, {false, "carol"}, {true, "dave"}, {true, std::nullopt}}));
}

// Only USER_PROCESS records become sessions. One is active when its line or its host starts with
// ":", so tty1 is inactive, ":0" is active and pts/0 from host ":1" is active. LOGIN and DEAD
// records are dropped.
TEST_F(PosixSources, UtmpUserRecordsOnADisplayAreActive) {
  write_utmp(dir / "utmp", {login_record(LOGIN_PROCESS, "LOGIN", "tty2", ""),
                            login_record(USER_PROCESS, "bob", "tty1", ""),
                            login_record(USER_PROCESS, "carol", ":0", ""),
                            login_record(DEAD_PROCESS, "", "pts/3", ""),
                            login_record(USER_PROCESS, "dave", "pts/0", ":1")});
  platform::PosixSessionSource source(files);
  EXPECT_EQ(flatten(source.sessions()), (std::vector<std::pair<bool, std::optional<std::string>>>{
                                            {false, "bob"}, {true, "carol"}, {true, "dave"}}));
}

// With neither source present the list itself is missing, which the lookup treats like no session
// at all.
TEST_F(PosixSources, NoLogindAndNoUtmpMeansNoSessionList) {
  platform::PosixSessionSource source(files);
  EXPECT_FALSE(source.sessions().has_value());
}

// Every passwd entry becomes a hive, in file order. The data folder is home/.config only when that
// home directory exists, so "ghost" gets none.
TEST_F(PosixSources, AccountsFromPasswdWithConfigFolderOnlyForExistingHomes) {
  fs::create_directories(dir / "home/alice");
  write_file(dir / "passwd", "root:x:0:0:root:" + (dir / "home").string() + ":/bin/sh\n" +
                                 "ghost:x:1001:1001::/nonexistent-home:/bin/sh\n" +
                                 "alice:x:1000:1000:Alice:" + (dir / "home/alice").string() +
                                 ":/bin/bash\n");
  platform::PosixSessionSource source(files);
  const auto hives = source.user_hives();
  ASSERT_EQ(hives.size(), 3u);
  EXPECT_EQ(hives[0].user_name, "root");
  EXPECT_EQ(hives[0].app_data, (dir / "home/.config").string());
  EXPECT_EQ(hives[1].user_name, "ghost");
  EXPECT_EQ(hives[1].app_data, std::nullopt);
  EXPECT_EQ(hives[2].user_name, "alice");
  EXPECT_EQ(hives[2].app_data, (dir / "home/alice/.config").string());
}

TEST_F(PosixSources, SessionUserResolvesToTheirConfigFolder) {
  fs::create_directories(dir / "home/alice");
  write_file(dir / "sessions/3", "USER=alice\nACTIVE=1\nTYPE=x11\n");
  write_file(dir / "passwd",
             "alice:x:1000:1000::" + (dir / "home/alice").string() + ":/bin/bash\n");
  platform::PosixSessionSource source(files);
  testing::CapturedLog log;
  auto folder = get_login_user_appdata("Lumora Vadadorer", source, kOwnFolders);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir / "home/alice/.config/Lumora Vadadorer");
  EXPECT_EQ(log.lines(), std::vector<std::string>{info("current login user: alice")});
}

// Runs on the real machine only when it has no active graphical session, so the fallback is taken.
// It shows that APPDATA, when set, supplies the fallback's roaming folder.
TEST(LoginUserAppDataOnThisMachine, WithoutSessionsFallsBackToAppData) {
  const auto sessions = platform::system_session_source().sessions();
  if (sessions && std::ranges::any_of(*sessions, &Session::active)) {
    GTEST_SKIP() << "this machine has an active graphical session";
  }
  testing::TempDir dir;
  testing::ScopedEnv app_data("APPDATA", dir.path().string());
  auto folder = get_login_user_appdata("Lumora");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, dir / "Lumora");
}

// ensure_dir returns the path it was given. An existing path, even a regular file, is left as it
// is, and every missing level of a nested path is created.
TEST(EnsureDir, ExistingPathsAreLeftAndMissingLevelsCreated) {
  testing::TempDir dir;
  write_file(dir / "file", "x");
  for (const fs::path& existing : {dir.path(), dir / "file"}) {
    auto result = ensure_dir(existing);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, existing);
  }
  EXPECT_TRUE(fs::is_regular_file(dir / "file"));
  const fs::path nested = dir / "a/b/c";
  auto created = ensure_dir(nested);
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, nested);
  EXPECT_TRUE(fs::is_directory(nested));
}

// Creating a directory under a regular file fails, and the system error's text is what the caller
// receives.
TEST(EnsureDir, CreationErrorPassesUp) {
  testing::TempDir dir;
  write_file(dir / "file", "x");
  auto result = ensure_dir(dir / "file/sub");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Not a directory");
}

}  // namespace
}  // namespace ks::services

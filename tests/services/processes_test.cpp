/*
 * Tests terminate_process_by_name in two ways. A scripted process table records which pids were
 * attempted and decides whether each end succeeds. Real copies of sleep are started under chosen
 * names and folders and then checked for having died of SIGKILL. Name matching, the path filter,
 * the log lines and the overall result are checked against both. Finally, system_process_table's
 * snapshot and terminate are checked on real children.
 */
#include "services/processes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "services/child_process.hpp"
#include "services/internal.hpp"
#include "support/captured_log.hpp"
#include "support/child_role.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace ks::services {
namespace {

using testing::CapturedLog;
using testing::SleepingChild;

std::string info_line(const std::string& message) {
  return "kestrel_setup::util|INFO|" + message;
}

// A scripted process table: what the system would list, and which ends succeed.
class ScriptedTable : public platform::ProcessTable {
 public:
  std::vector<platform::ProcessInfo> processes;
  // A pid missing from the map counts as a successful end.
  std::map<std::int64_t, bool> outcome;  // missing: success
  // Mutable because terminate is a const override yet must record each call.
  mutable std::vector<std::int64_t> attempts;

  std::vector<platform::ProcessInfo> snapshot() const override { return processes; }
  // Records the pid before deciding, so failed attempts are counted too.
  bool terminate(std::int64_t pid) const override {
    attempts.push_back(pid);
    auto it = outcome.find(pid);
    return it == outcome.end() || it->second;
  }
};

// Names match regardless of ASCII case: pids 10 and 12 match but 11 does not. The failure at 10
// does not stop the attempt at 12, yet it makes the overall result false.
TEST(TerminateScripted, EveryMatchIsAttemptedAndOneFailureMakesTheResultFalse) {
  ScriptedTable table;
  table.processes = {{10, "Lumora.exe", "/opt/a/Lumora.exe"},
                     {11, "other.exe", "/opt/a/other.exe"},
                     {12, "LUMORA.EXE", "/opt/b/LUMORA.EXE"}};
  table.outcome[10] = false;
  CapturedLog log;
  EXPECT_FALSE(terminate_process_by_name(table, "lumora.exe", std::nullopt));
  EXPECT_EQ(table.attempts, (std::vector<std::int64_t>{10, 12}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             info_line("try kill process: lumora.exe (pid: 10)"),
                             info_line("kill process lumora.exe 10 failure"),
                             info_line("try kill process: lumora.exe (pid: 12)"),
                             info_line("kill process lumora.exe 12 success"),
                             info_line("terminate_process_by_name lumora.exe result: false"),
                         }));
}

// The filter is a case-sensitive substring of the executable path. A process whose path is unknown
// is never spared. With "native", pid 1 matches and pid 3 has no path, so both are ended; pid 4's
// "NATIVE" does not match.
TEST(TerminateScripted, PathFilterCases) {
  struct Case {
    const char* label;
    std::optional<std::string_view> filter;
    std::vector<std::int64_t> attempted;
  };
  ScriptedTable base;
  base.processes = {{1, "media_handle.exe", "/opt/app/native/media_handle.exe"},
                    {2, "media_handle.exe", "/opt/other/media_handle.exe"},
                    {3, "media_handle.exe", std::nullopt},
                    {4, "media_handle.exe", "/opt/NATIVE/media_handle.exe"}};
  const Case cases[] = {
      {"filter spares other paths, not unknown ones", "native", {1, 3}},
      {"no filter ends all", std::nullopt, {1, 2, 3, 4}},
      {"empty filter matches every path", "", {1, 2, 3, 4}},
      {"filter respects case", "NATIVE", {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Copies the base table so that each case starts with no recorded attempts.
    ScriptedTable table = base;
    EXPECT_TRUE(terminate_process_by_name(table, "media_handle.exe", c.filter));
    EXPECT_EQ(table.attempts, c.attempted);
  }
}

TEST(TerminateScripted, NoMatchLogsOnlyTheResult) {
  ScriptedTable table;
  // The name must match whole: a longer name that begins with it is not a match.
  table.processes = {{5, "Lumora.exe.old", "/x/Lumora.exe.old"}};
  CapturedLog log;
  // With no match the result is still true, and only the summary line is logged.
  EXPECT_TRUE(terminate_process_by_name(table, "Lumora.exe", std::nullopt));
  EXPECT_TRUE(table.attempts.empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             info_line("terminate_process_by_name Lumora.exe result: true")});
}

// Other test programs may run processes named like the product at the same time, so
// every real name here carries this program's id.
class TerminateReal : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // The test process's pid goes into every name, so only this run's children can match.
  const std::string id = std::to_string(::getpid());
  const std::string product = "Lumora Vadadorer " + id + ".exe";
  const std::string helper = "media_handle_" + id + ".exe";
};

// Both case variants are killed. The ".bak" copy differs in its full name and keeps running.
TEST_F(TerminateReal, EndsCopiesWhateverTheirAsciiCaseAndLeavesOthers) {
  SleepingChild lower(dir / ("a/lumora vadadorer " + id + ".exe"));
  SleepingChild upper(dir / ("b/LUMORA VADADORER " + id + ".EXE"));
  SleepingChild other(dir / ("c/lumora vadadorer " + id + ".exe.bak"));
  CapturedLog log;
  EXPECT_TRUE(terminate_process_by_name(product, std::nullopt));
  EXPECT_EQ(lower.ended_by_signal(), SIGKILL);
  EXPECT_EQ(upper.ended_by_signal(), SIGKILL);
  EXPECT_EQ(other.ended_by_signal(), std::nullopt);
  // /proc lists processes by ascending id, and the log follows that order.
  std::vector<std::string> expected;
  // Expected lines are built in ascending pid order, matching the order in which the processes are
  // listed.
  for (pid_t pid : {std::min(lower.pid(), upper.pid()), std::max(lower.pid(), upper.pid())}) {
    expected.push_back(info_line(fmt::format("try kill process: {} (pid: {})", product, pid)));
    expected.push_back(info_line(fmt::format("kill process {} {} success", product, pid)));
  }
  expected.push_back(info_line(fmt::format("terminate_process_by_name {} result: true", product)));
  EXPECT_EQ(log.lines(), expected);
}

// Only the copy whose path holds "native" is killed.
TEST_F(TerminateReal, PathFilterEndsOnlyCopiesUnderMatchingFolders) {
  SleepingChild inside(dir / "app/native" / helper);
  SleepingChild outside(dir / "app/plugins" / helper);
  EXPECT_TRUE(terminate_process_by_name(helper, "native"));
  EXPECT_EQ(inside.ended_by_signal(), SIGKILL);
  EXPECT_EQ(outside.ended_by_signal(), std::nullopt);
}

// Starts an unrelated child to show that a name with no running copy touches nothing else.
TEST_F(TerminateReal, NoRunningCopyIsSuccessWithOneLine) {
  SleepingChild unrelated(dir / ("sleepy " + id + ".exe"));
  const std::string absent = "no such program " + id + ".exe";
  CapturedLog log;
  EXPECT_TRUE(terminate_process_by_name(absent, std::nullopt));
  EXPECT_EQ(unrelated.ended_by_signal(), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{info_line(
                             fmt::format("terminate_process_by_name {} result: true", absent))});
}

// An ordinary user's call ending the processes of that name under that folder.
const testing::ChildRole kTerminateByName("services.terminate-by-name",
                                          [](const std::vector<std::string>& inputs) {
                                            // The child receives the name first and the path
                                            // filter second.
                                            return testing::verdict(terminate_process_by_name(
                                                inputs.at(0), inputs.at(1)));
                                          });

// Another account's process: its path cannot be read, so the filter does not spare it,
// and the kill is refused, which must come back as false with the process still running.
TEST_F(TerminateReal, RefusedKillOfUnreadableProcessIsReportedAsFailure) {
  // Only root can start a process that the unprivileged child can neither read the path of nor
  // kill.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a process of another account";
  SleepingChild protected_copy(dir / "elsewhere" / helper);
  const auto result = testing::run_unprivileged(kTerminateByName, {helper, "native"});
  ASSERT_TRUE(result.has_value());
  // The refused kill must make the result false.
  EXPECT_FALSE(*result);
  EXPECT_EQ(protected_copy.ended_by_signal(), std::nullopt);
}

TEST(ProcessTable, SnapshotShowsNameAndPathOfRealChildren) {
  testing::TempDir dir;
  SleepingChild child(dir / "bin/Some Tool.exe");
  // In the snapshot, name is only the file name and exe_path is the full path of the copied
  // executable.
  const auto processes = platform::system_process_table().snapshot();
  auto it = std::ranges::find(processes, static_cast<std::int64_t>(child.pid()),
                              &platform::ProcessInfo::pid);
  ASSERT_NE(it, processes.end());
  EXPECT_EQ(it->name, "Some Tool.exe");
  EXPECT_EQ(it->exe_path, (dir / "bin/Some Tool.exe").string());
}

TEST(ProcessTable, TerminateWaitsUntilTheProcessHasEnded) {
  testing::TempDir dir;
  SleepingChild child(dir / "victim");
  // ended_by_signal polls with WNOHANG. It only sees SIGKILL here if terminate returned after the
  // process had ended, not merely after sending the signal.
  ASSERT_TRUE(platform::system_process_table().terminate(child.pid()));
  // Already ended when terminate returns: no waiting needed to see it.
  EXPECT_EQ(child.ended_by_signal(), SIGKILL);
}

}  // namespace
}  // namespace ks::services

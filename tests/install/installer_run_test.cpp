/*
 * Tests the pass logic of terminate_running_apps, the reading of installer exit codes,
 * run_installer and run_installer_step. run_passes drives terminate_running_apps with a scripted
 * terminate callback, which records each call and answers from per-name lists, and with a pause
 * callback that counts pauses. The Installer fixture writes shell scripts into a "downloads"
 * folder that record their arguments, the SLIENT_INSTALLER_DEFINED_DIR variable and an inherited
 * mark into record.txt, then run a chosen tail. Each test checks the returned status together with
 * the captured log lines.
 */
#include "install/installer_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "install_test_support.hpp"
#include "services/processes.hpp"

namespace ks::install {
namespace {

using namespace testing_support;

// --- The three passes, with a scripted terminator --------------------------------------

struct Call {
  // One call to the terminate callback; PrintTo lets gtest show a missing filter as "-" when a
  // comparison fails.
  std::string name;
  std::optional<std::string> filter;
  friend bool operator==(const Call&, const Call&) = default;
  friend void PrintTo(const Call& c, std::ostream* os) {
    *os << c.name << "|" << c.filter.value_or("-");
  }
};

// at() throws out_of_range if the code asks a name more times than its list has answers, so extra
// calls fail the test.
struct Script {
  // Answers of the product and of the media helper, per pass (1 to 3).
  std::vector<bool> product;
  std::vector<bool> helper;
};

// Everything one run_passes call observed: the status, the terminate calls in order, the pause
// count and the leveled log lines.
struct PassRun {
  Status result;
  std::vector<Call> calls;
  int pauses = 0;
  std::vector<std::string> log;
};

// The product and the helper are asked in turn within a pass, so each has its own counter. For
// example, with the lists {false, true, true} and {true, false, true}, the helper's second call
// reads helper[1] whatever the product answered.
PassRun run_passes(const Script& script) {
  PassRun run;
  // Debug is on, so any debug line written during the run also shows up in run.log.
  CapturedLog log({.target = log::kMain, .debug = true});
  int product_pass = 0;
  int helper_pass = 0;
  auto terminate = [&](std::string_view name, std::optional<std::string_view> filter) {
    run.calls.push_back({std::string(name),
                         filter ? std::optional<std::string>(std::string(*filter)) : std::nullopt});
    // Only the exact name "media_handle.exe" counts as the helper; any other name reads the
    // product's list.
    if (name == "media_handle.exe") return script.helper.at(helper_pass++);
    return script.product.at(product_pass++);
  };
  run.result = terminate_running_apps("Lumora", terminate, [&](std::chrono::milliseconds pause) {
    // Every pause the code asks for must be exactly one second.
    EXPECT_EQ(pause, std::chrono::seconds(1));
    ++run.pauses;
  });
  run.log = log.leveled();
  return run;
}

const Call kProduct{"Lumora.exe", std::nullopt};
const Call kHelper{"media_handle.exe", "native"};

// Reading the cases: each pass asks the product, then the helper, then pauses. Failures in passes
// 1 and 2 change neither the calls nor the pauses. A failure in pass 3 returns kTerminateFailed at
// once, before the helper call if the product failed, and always before the third pause.
TEST(TerminateRunningApps, OnlyTheThirdPassDecides) {
  struct Case {
    const char* what;
    Script script;
    bool ok;
    std::vector<Call> calls;
    int pauses;
  };
  // Three passes of product then helper, the full sequence when pass 3 does not stop early.
  const std::vector<Call> all{kProduct, kHelper, kProduct, kHelper, kProduct, kHelper};
  const Case cases[] = {
      {"nothing to end", {{true, true, true}, {true, true, true}}, true, all, 3},
      {"early failures are forgiven", {{false, false, true}, {false, false, true}}, true, all, 3},
      {"product still there in pass 3",
       {{true, true, false}, {true, true, true}},
       false,
       {kProduct, kHelper, kProduct, kHelper, kProduct},
       2},
      {"helper still there in pass 3", {{true, true, true}, {true, true, false}}, false, all, 2},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case name, since all cases share the same assertions.
    SCOPED_TRACE(c.what);
    auto run = run_passes(c.script);
    EXPECT_EQ(run.result.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(run.result.error().message(), kTerminateFailed);
    }
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.pauses, c.pauses);
  }
}

// Only the product is logged, once per pass, and each line ends in a space. Neither the helper
// calls nor the failed answers add any line, debug included.
TEST(TerminateRunningApps, LogsEachPassWithTheTrailingBlank) {
  auto run = run_passes({{false, true, true}, {true, false, true}});
  EXPECT_EQ(run.log, (std::vector<std::string>{"INFO try 1/3 terminate process Lumora.exe ",
                                               "INFO try 2/3 terminate process Lumora.exe ",
                                               "INFO try 3/3 terminate process Lumora.exe "}));
}

// A real running copy, named as the product's executable, is ended.
TEST(TerminateRunningApps, EndsARealRunningCopy) {
  TempDir dir;
  // The pid keeps the name unique among processes, so the real terminator ends only this child;
  // ".exe" is added because the product name is passed without it, just as "Lumora" led to
  // "Lumora.exe" above.
  std::string name = "ks-copy-" + std::to_string(::getpid());
  fs::path exe = dir.path() / (name + ".exe");
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_exec, fs::perm_options::add);
  std::vector<std::string> argv_texts{exe.string(), "120"};
  std::vector<char*> argv{argv_texts[0].data(), argv_texts[1].data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // The child's executable name is readable once exec has happened.
  for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != exe;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  int pauses = 0;
  auto result = terminate_running_apps(
      name,
      [](std::string_view process, std::optional<std::string_view> filter) {
        // This test uses the real name-based terminator instead of a script.
        return services::terminate_process_by_name(process, filter);
      },
      [&](std::chrono::milliseconds) { ++pauses; });
  EXPECT_TRUE(result) << result.error().message();
  // All three passes still run and pause, even though the process is gone after the first.
  EXPECT_EQ(pauses, 3);
  int status = 0;
  // Reaps the child. WIFSIGNALED shows it was ended by a signal and did not simply finish its
  // 120-second sleep.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  if (!WIFSIGNALED(status)) kill(pid, SIGKILL);
}

// --- The installer child -----------------------------------------------------------------

TEST(InstallerExit, AcceptedCodesAndSignedText) {
  struct Case {
    std::uint32_t code;
    bool accepted;
    const char* message;
  };
  // Codes are unsigned 32-bit, but the message prints them as signed 32-bit: 0xC0000005 =
  // 3221225477, and 3221225477 − 4294967296 = −1073741819. Of these, only 0 and 0xC0000005 are
  // accepted.
  const Case cases[] = {
      {0, true, "installer exit with 0"},
      {0xC0000005, true, "installer exit with -1073741819"},
      {1, false, "installer exit with 1"},
      {2, false, "installer exit with 2"},
      {0xC0000409, false, "installer exit with -1073740791"},
      {0xFFFFFFFF, false, "installer exit with -1"},
      {0x7FFFFFFF, false, "installer exit with 2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installer_exit_accepted(c.code), c.accepted) << c.code;
    EXPECT_EQ(installer_exit_message(c.code), c.message);
  }
}

class Installer : public ::testing::Test {
 protected:
  // The variable starts unset, so the child sees it only when run_installer sets it. The mark
  // tests whether the child inherits the parent's environment.
  void SetUp() override {
    ::unsetenv("SLIENT_INSTALLER_DEFINED_DIR");
    ::setenv("KS_INHERITED_MARK", "inherited value", 1);
  }
  void TearDown() override { ::unsetenv("KS_INHERITED_MARK"); }

  fs::path record() const { return dir_.path() / "record.txt"; }

  // A child installer that records its arguments and environment, then runs `tail`.
  fs::path script(const std::string& name, const std::string& tail = "exit 0") {
    fs::path file = dir_.path() / "downloads" / name;
    // The first write truncates the record and the rest append. ${VAR-<unset>} prints "<unset>"
    // only when the variable is unset; a set but empty value prints empty.
    write_file(file,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done > '" +
                   record().string() +
                   "'\n"
                   "printf 'dir=%s\\n' \"${SLIENT_INSTALLER_DEFINED_DIR-<unset>}\" >> '" +
                   record().string() +
                   "'\n"
                   "printf 'mark=%s\\n' \"$KS_INHERITED_MARK\" >> '" +
                   record().string() + "'\n" + tail + "\n");
    // Downloads arrive without execute permission; the run must grant it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file;
  }

  // Arguments reach the child in this fixed order, /S then /createShortcut=<true|false>, followed
  // by the dir and mark lines.
  static std::string expected_record(const std::string& shortcut, const std::string& dir) {
    return "arg=/S\narg=/createShortcut=" + shortcut + "\ndir=" + dir + "\nmark=inherited value\n";
  }

  TempDir dir_;
};

TEST_F(Installer, ArgumentsAndInstallFolderReachTheChild) {
  write_file(dir_.path() / "a-file", "x");
  // "blocker" is a regular file, so "blocker/sub" cannot be created under it.
  write_file(dir_.path() / "blocker", "x");
  struct Case {
    const char* what;
    std::string install_dir;
    bool shortcut;
    std::string seen_dir;  // what the child sees in the variable
    bool exists_after;
  };
  // If the path ever passed through a shell, $(touch pwned) would create a "pwned" file; the
  // checks after the loop look for it.
  const std::string odd = (dir_.path() / "odd $(touch pwned) 'q' \"dq\" ; dir").string();
  // An empty folder leaves the variable unset and creates nothing. An existing regular file is
  // still passed as the dir. A folder that cannot be created falls back to unset after logging the
  // failure.
  const Case cases[] = {
      {"empty folder", "", true, "<unset>", false},
      {"existing folder", dir_.path().string(), false, dir_.path().string(), true},
      {"existing regular file", (dir_.path() / "a-file").string(), true,
       (dir_.path() / "a-file").string(), true},
      {"created with parents", (dir_.path() / "new" / "deep").string(), false,
       (dir_.path() / "new" / "deep").string(), true},
      {"cannot be created", (dir_.path() / "blocker" / "sub").string(), true, "<unset>", false},
      {"shell characters stay text", odd, true, odd, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's record, so a stale file cannot satisfy this case.
    fs::remove(record());
    // Rewritten each case, which also resets its permissions to non-executable.
    fs::path installer = script("setup.exe");
    CapturedLog log({.target = log::kMain, .debug = true});
    auto result = run_installer(installer, c.install_dir, c.shortcut);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(read_file(record()), expected_record(c.shortcut ? "true" : "false", c.seen_dir));
    // fs::exists("") is false, which matches the empty-folder case.
    EXPECT_EQ(fs::exists(c.install_dir), c.exists_after);
    std::vector<std::string> lines = log.leveled();
    const std::string run_line = "INFO run installer command: " + installer.string() +
                                 " /S /createShortcut=" + (c.shortcut ? "true" : "false") +
                                 ", install dir: " + c.install_dir;
    // The middle of the failure line carries system error text, so only its start and end are
    // checked before it is dropped.
    if (std::string(c.what) == "cannot be created") {
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_TRUE(lines[0].starts_with("INFO create install dir " + c.install_dir + " failure "));
      EXPECT_TRUE(lines[0].ends_with(", use default dir"));
      lines.erase(lines.begin());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{run_line, "INFO command exit status Some(0)"}));
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
}

// "kill -KILL $$" makes the shell kill itself. The status is then logged as "None", and the error
// names the signal instead of an exit code.
TEST_F(Installer, ExitCodesAndSignals) {
  struct Case {
    std::string tail;
    std::optional<std::string> error;
    std::string status_line;
  };
  const Case cases[] = {
      {"exit 0", std::nullopt, "INFO command exit status Some(0)"},
      {"exit 2", "installer exit with 2", "INFO command exit status Some(2)"},
      {"exit 255", "installer exit with 255", "INFO command exit status Some(255)"},
      {"kill -KILL $$", "installer killed by signal 9 (Killed)", "INFO command exit status None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    CapturedLog log({.target = log::kMain, .debug = true});
    auto result = run_installer(script("setup.exe", c.tail), "", false);
    EXPECT_EQ(result.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(result.error().message(), *c.error);
    }
    EXPECT_EQ(log.leveled().back(), c.status_line);
  }
}

// The program ignores SIGPIPE and a thread may block signals; the installer must see
// neither, or its pipelines behave differently from a run by hand.
TEST_F(Installer, ChildStartsWithDefaultSignalsAndNothingBlocked) {
  // SIGPIPE is ignored in this process and SIGUSR2 is blocked in this thread before both runs;
  // both are restored right after them.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  sigset_t blocked;
  sigset_t previous_mask;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);

  // The shell clears its own signal mask at start, so an awk program reports what the
  // child was given.
  const fs::path signals = dir_.path() / "signals.txt";
  // An awk program with an interpreter line copies the SigIgn and SigBlk lines of its own /proc
  // status into signals.txt.
  const fs::path reporter = dir_.path() / "downloads" / "report.exe";
  write_file(reporter,
             "#!/usr/bin/awk -f\nBEGIN { while ((getline l < \"/proc/self/status\") > 0)"
             " if (l ~ /^Sig(Ign|Blk):/) print l > \"" +
                 signals.string() + "\" }\n");
  auto reported = run_installer(reporter, "", false);
  const fs::path pipeline = dir_.path() / "pipeline.txt";
  // With SIGPIPE ignored, "yes" would get write errors instead of dying, and its complaint would
  // reach the file through 2>&1. The file then differs from "y\n".
  auto piped = run_installer(
      script("setup.exe", "{ yes | head -1; } > '" + pipeline.string() + "' 2>&1"), "", false);

  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  // The asserts come after the restore, so a failure cannot leave SIGPIPE ignored or SIGUSR2
  // blocked for later tests.
  ASSERT_TRUE(reported) << reported.error().message();
  ASSERT_TRUE(piped) << piped.error().message();
  EXPECT_EQ(read_file(pipeline), "y\n");
  const std::string text = read_file(signals);
  // Parses the hex after "Field:\t", for example "SigBlk:\t0000000000000000" gives 0. A missing
  // field returns all ones, so the checks fail.
  const auto mask_of = [&text](const std::string& field) {
    const auto at = text.find(field + ":\t");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(text.substr(at + field.size() + 2), nullptr, 16);
  };
  // Bit n-1 stands for signal n. Signals 32 and 33 belong to the C library, whose spawn
  // keeps them ignored in every child; the standard signals 1 to 31 must be at default.
  EXPECT_EQ(mask_of("SigIgn") & 0x7FFFFFFFull, 0u) << text;
  // The whole blocked mask must be empty, including SIGUSR2 and any higher signal.
  EXPECT_EQ(mask_of("SigBlk"), 0u) << text;
}

TEST_F(Installer, StartFailurePassesTheSystemError) {
  auto missing = run_installer(dir_.path() / "missing.exe", "", false);
  ASSERT_FALSE(missing);
  // The error message is the system's text for the failed start.
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  // Without an interpreter line the file is no program; no shell is asked to guess.
  fs::path plain = dir_.path() / "plain.exe";
  write_file(plain, "touch '" + (dir_.path() / "ran").string() + "'\n");
  auto not_a_program = run_installer(plain, "", false);
  ASSERT_FALSE(not_a_program);
  EXPECT_FALSE(fs::exists(dir_.path() / "ran"));
}

TEST_F(Installer, StepRunsTheFirstInstallerAndRemovesIt) {
  fs::path first = script("first.exe");
  fs::path second =
      script("second.exe", "echo second > '" + (dir_.path() / "second-ran").string() + "'");
  // Fields as the cases use them: role, version, size, digest, and an optional path. Only the
  // first "installer" record is run.
  std::vector<InstalledComponent> results{
      {"app", "1", 10, "aaa", (dir_.path() / "app.7z").string()},
      {"installer", "1", 20, "sha-of-first", first.string()},
      {"installer", "1", 30, "sha-of-second", second.string()},
  };
  CapturedLog log({.target = log::kMain, .debug = true});
  ASSERT_TRUE(run_installer_step(results, "", true));
  EXPECT_EQ(read_file(record()), expected_record("true", "<unset>"));
  // The installer that ran is removed after success, while the second is neither run nor removed.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_FALSE(fs::exists(dir_.path() / "second-ran"));
  auto lines = log.leveled();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "INFO installer completed");
  EXPECT_EQ(lines.back(), "DEBUG Removed installer file");
}

TEST_F(Installer, StepRefusesWhatItMustNotRun) {
  fs::path unchecked = script("unchecked.exe");
  struct Case {
    const char* what;
    std::vector<InstalledComponent> results;
  };
  // Each case is refused with the same message, without logging, running or removing anything.
  // Role matching is case-sensitive, an empty digest counts as missing, and a record without a
  // path is refused.
  const Case cases[] = {
      {"no installer record", {{"app", "1", 1, "m", unchecked.string()}}},
      {"role differs in case", {{"Installer", "1", 1, "m", unchecked.string()}}},
      {"taken without a digest", {{"installer", "1", 1, "", unchecked.string()}}},
      {"no file", {{"installer", "1", 1, "m", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedLog log({.target = log::kMain, .debug = true});
    auto result = run_installer_step(c.results, "", false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to run installer");
    EXPECT_TRUE(log.leveled().empty());
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_TRUE(fs::exists(unchecked));
  }
}

// On failure the returned error carries the exit text, while the log ends with one generic ERROR
// line, and the file stays.
TEST_F(Installer, StepFailureKeepsTheFileAndLogsOnce) {
  fs::path installer = script("setup.exe", "exit 2");
  CapturedLog log({.target = log::kMain, .debug = true});
  auto result = run_installer_step({{"installer", "1", 1, "m", installer.string()}}, "", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "installer exit with 2");
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_EQ(log.leveled().back(), "ERROR Failed to run installer");
}

TEST_F(Installer, StepSucceedsWhenTheFileCannotBeRemoved) {
  // The installer takes its own file away, so the removal afterwards finds nothing.
  fs::path installer = script("setup.exe", "rm -f \"$0\"");
  CapturedLog log({.target = log::kMain, .debug = true});
  ASSERT_TRUE(run_installer_step({{"installer", "1", 1, "m", installer.string()}}, "", false));
  // The removal finds nothing here, so the log ends at "installer completed" with no "Removed
  // installer file" line.
  EXPECT_EQ(log.leveled().back(), "INFO installer completed");
}

}  // namespace
}  // namespace ks::install

#include "platform/open_file_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::platform {
namespace {

// What a child with a lowered soft limit sees after the raise.
enum ChildVerdict : int { Raised = 0, NotRaised = 1, CallFailed = 2, WrongAnswer = 3, Setup = 4 };

// Runs in a forked child, which owns its limits: only system calls, then _exit.
[[noreturn]] void lower_then_raise() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(Setup);
  const rlim_t hard = limit.rlim_max;
  limit.rlim_cur = 64;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(Setup);
  auto raised = raise_open_file_limit();
  if (!raised) ::_exit(CallFailed);
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(Setup);
  if (limit.rlim_cur != hard || limit.rlim_max != hard) ::_exit(NotRaised);
  if (*raised != static_cast<std::uint64_t>(hard)) ::_exit(WrongAnswer);
  ::_exit(Raised);
}

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GT(limit.rlim_max, 64u) << "the hard limit leaves nothing to raise";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) lower_then_raise();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), Raised);
}

}  // namespace
}  // namespace ks::platform

/*
 * Checks that raise_open_file_limit lifts the soft open-file limit to the hard limit and reports
 * the new value. The work runs in a child process started through a RoleChild, so lowering the
 * limit never touches the test runner. The child's exit code is one of the ChildVerdict values.
 * Setup marks a failed system call around the raise rather than a fault in the function.
 */
#include "platform/open_file_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_role.hpp"
#include "support/role_child.hpp"

namespace ks::platform {
namespace {

// What a child with a lowered soft limit sees after the raise.
enum ChildVerdict : int { Raised = 0, NotRaised = 1, CallFailed = 2, WrongAnswer = 3, Setup = 4 };

// Runs in a copy of this program, which owns its limits.
const testing::ChildRole kLowerThenRaise("platform.lower-then-raise",
                                         [](const std::vector<std::string>&) {
                                           struct rlimit limit {};
                                           if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                                             return Setup;
                                           const rlim_t hard = limit.rlim_max;
                                           // Only the soft limit drops to 64; the hard limit
                                           // stays, since an unprivileged process cannot raise a
                                           // lowered hard limit again.
                                           limit.rlim_cur = 64;
                                           if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                                             return Setup;
                                           auto raised = raise_open_file_limit();
                                           if (!raised) return CallFailed;
                                           if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                                             return Setup;
                                           // Both fields must equal the original hard limit: the
                                           // soft one was raised all the way and the hard one was
                                           // left alone.
                                           if (limit.rlim_cur != hard || limit.rlim_max != hard)
                                             return NotRaised;
                                           if (*raised != static_cast<std::uint64_t>(hard))
                                             return WrongAnswer;
                                           return Raised;
                                         });

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // With a hard limit of 64 or less, the lowered soft limit would already sit at the hard one, and
  // the child could not tell a raise from none.
  ASSERT_GT(limit.rlim_max, 64u) << "the hard limit leaves nothing to raise";
  testing::RoleChild child(kLowerThenRaise, {}, testing::ChildAccount::Same);
  EXPECT_EQ(child.wait(), Raised);
}

}  // namespace
}  // namespace ks::platform

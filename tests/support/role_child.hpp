#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_role.hpp"
#include "support/wait_until.hpp"

namespace ks::testing {

// The account a role child runs as.
enum class ChildAccount { Same, Nobody };

inline constexpr uid_t kNobody = 65534;

// The exit code of a child that could not become its account or start the program copy.
inline constexpr int kChildSetupFailed = 127;

// A fresh copy of this test program (/proc/self/exe) playing a registered role, started as
// `account`. Between fork and exec the child makes raw system calls only, so no lock that
// another thread of the test held at the fork can stop it. The descriptors in `handed`
// stay open in the copy (the role learns their numbers from its inputs); every other one
// marked close-on-exec is closed. A child still running when the object goes is killed.
class RoleChild {
 public:
  RoleChild(const ChildRole& role, const std::vector<std::string>& inputs, ChildAccount account,
            std::span<const int> handed = {}) {
    std::vector<std::string> arguments{"/proc/self/exe", std::string(kChildRoleFlag), role.name()};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) become(account, handed, argv.data());
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~RoleChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  RoleChild(const RoleChild&) = delete;
  RoleChild& operator=(const RoleChild&) = delete;

  // The child's exit code once it has ended within `limit`; none (with a failure of the
  // test) when it could not start, was ended by a signal, or outlived the limit, which
  // kills it.
  std::optional<int> wait(std::chrono::milliseconds limit = kStateBound) {
    if (pid_ <= 0 || pidfd_ < 0 || reaped_) {
      ADD_FAILURE() << "no child to wait for";
      return std::nullopt;
    }
    pollfd ended{pidfd_, POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(limit.count())) != 1) {
      ADD_FAILURE() << "a child did not end within " << limit.count() << " ms; killed";
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    reaped_ = true;
    if (!WIFEXITED(status)) {
      ADD_FAILURE() << "a child was ended by signal " << WTERMSIG(status);
      return std::nullopt;
    }
    return WEXITSTATUS(status);
  }

 private:
  // Runs in the child between fork and exec: async-signal-safe calls only.
  [[noreturn]] static void become(ChildAccount account, std::span<const int> handed,
                                  char* const* argv) noexcept {
    for (int fd : handed) {
      if (::fcntl(fd, F_SETFD, 0) != 0) ::_exit(kChildSetupFailed);
    }
    // Raw calls: the C library's set*id wrappers coordinate with threads the child lacks.
    if (account == ChildAccount::Nobody &&
        (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
         ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
         ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0)) {
      ::_exit(kChildSetupFailed);
    }
    ::execve(argv[0], argv, environ);
    ::_exit(kChildSetupFailed);
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
};

}  // namespace ks::testing

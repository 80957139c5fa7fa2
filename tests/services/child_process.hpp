#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace ks::testing {

// A real running program under a chosen path and file name: a copy of the system's
// `sleep`, so that process look-ups see exactly that executable. Killed and reaped when
// the object goes away.
class SleepingChild {
 public:
  explicit SleepingChild(const std::filesystem::path& executable) {
    std::filesystem::create_directories(executable.parent_path());
    if (!std::filesystem::exists(executable)) {
      std::filesystem::copy_file("/bin/sleep", executable);
    }
    std::string program = executable.string();
    std::string seconds = "300";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    char* envp[] = {nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp) != 0) {
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~SleepingChild() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  pid_t pid() const { return pid_; }

  // The signal that ended the child, once it has ended; none while it still runs.
  std::optional<int> ended_by_signal() {
    if (reaped_) return end_signal_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    reaped_ = true;
    end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end_signal_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int end_signal_ = 0;
};

}  // namespace ks::testing

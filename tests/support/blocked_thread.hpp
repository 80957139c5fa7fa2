#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/wait_until.hpp"

namespace ks::testing {

// The kernel's id of the calling thread, to look it up in /proc.
inline pid_t current_thread_id() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether thread `tid` of this process sleeps in the kernel inside system call `number`
// (SYS_read, SYS_futex, ...). Where the kernel does not tell the call, a sleeping thread
// counts.
inline bool sleeps_in(pid_t tid, long number) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(task + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "tid (name) S ...": the state follows the name, which may itself hold parentheses.
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
  if (line[name_end + 2] != 'S') return false;
  std::ifstream call(task + "/syscall");
  long current = -1;
  if (!(call >> current)) return true;
  return current == number;
}

// Waits until thread `tid` sleeps in system call `number`, at most `limit`: the event that
// tells a test a call it started really waits, rather than a pause it guessed.
inline bool wait_until_sleeping_in(pid_t tid, long number,
                                   std::chrono::milliseconds limit = kStateBound) {
  return wait_until([&] { return sleeps_in(tid, number); }, limit);
}

}  // namespace ks::testing

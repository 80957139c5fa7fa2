// Processes are read from /proc: the name is the file name of the /proc/<pid>/exe link
// and the path its target. Where the link cannot be read (another user's process, a
// kernel thread), the name comes from the command line or, last, from "comm", and the
// path stays unknown.

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/file.hpp"
#include "platform/process_table.hpp"
#include "platform/system_call_posix.hpp"

namespace ks::platform {
namespace {

namespace fs = std::filesystem;

// SIGKILL cannot be caught, but a process stuck in an uninterruptible wait (a hung
// network file system) can outlive it; past this the attempt counts as failed.
constexpr auto kDeathTimeout = std::chrono::seconds(10);

std::optional<std::int64_t> parse_pid(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::int64_t pid = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

std::optional<std::string> read_link(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  std::string text = target.string();
  // The kernel marks an executable that was replaced or removed since it started.
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

// A file of a process that ended meanwhile reads as empty, like one that is gone.
std::string read_proc_file(const fs::path& file) {
  return read_file_or_nothing(file).value_or("");
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string name_without_exe_link(const fs::path& proc_dir) {
  const std::string cmdline = read_proc_file(proc_dir / "cmdline");
  const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (!argv0.empty()) return base_name(argv0);
  std::string comm = read_proc_file(proc_dir / "comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

std::optional<ProcessInfo> read_process(std::int64_t pid) {
  const fs::path proc_dir = fs::path("/proc") / std::to_string(pid);
  ProcessInfo info;
  info.pid = pid;
  info.exe_path = read_link(proc_dir / "exe");
  info.name = info.exe_path ? base_name(*info.exe_path) : name_without_exe_link(proc_dir);
  if (info.name.empty()) return std::nullopt;  // gone while we looked
  return info;
}

// A process that became a zombie has ended; only its parent's wait is missing.
bool has_ended(std::int64_t pid) {
  const std::string stat = read_proc_file(fs::path("/proc") / std::to_string(pid) / "stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() &&
         (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// Without process descriptors: signal by number and watch /proc until it is gone.
bool kill_and_watch(std::int64_t pid) {
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return errno == ESRCH;
  const auto deadline = std::chrono::steady_clock::now() + kDeathTimeout;
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A process descriptor pins the process, so the signal cannot reach a newcomer that
// reused the number, and it becomes readable exactly when the process ends.
bool kill_by_descriptor(const File& pidfd) {
  if (::syscall(SYS_pidfd_send_signal, pidfd.native(), SIGKILL, nullptr, 0) != 0) {
    return errno == ESRCH;
  }
  pollfd waiter{pidfd.native(), POLLIN, 0};
  const auto timeout_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kDeathTimeout).count());
  return retry_interrupted([&] { return ::poll(&waiter, 1, timeout_ms); }) > 0;
}

class ProcTable final : public ProcessTable {
 public:
  std::vector<ProcessInfo> snapshot() const override {
    std::vector<ProcessInfo> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return processes;
    while (const dirent* entry = ::readdir(dir.get())) {
      const auto pid = parse_pid(entry->d_name);
      if (!pid) continue;
      if (auto info = read_process(*pid)) processes.push_back(std::move(*info));
    }
    return processes;
  }

  // A process that is already gone when we come to it counts as ended.
  bool terminate(std::int64_t pid) const override {
    const File pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (pidfd.is_open()) return kill_by_descriptor(pidfd);
    if (errno == ESRCH) return true;
    return kill_and_watch(pid);
  }
};

}  // namespace

const ProcessTable& system_process_table() {
  static const ProcTable table;
  return table;
}

}  // namespace ks::platform

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ks::platform {

struct ProcessInfo {
  std::int64_t pid = 0;
  // The executable's file name ("media_handle.exe"), as the system reports it.
  std::string name;
  // The executable's full path; absent when the system does not let us read it.
  std::optional<std::string> exe_path;
};

// The running processes and their forced end. An interface so that the termination
// rules above it can be exercised with a scripted table as well as the real one.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // A fresh list in the system's own order.
  virtual std::vector<ProcessInfo> snapshot() const = 0;
  // Ends the process forcibly and returns once it is gone; false when it could not be
  // ended (no permission, or it did not go away in time).
  virtual bool terminate(std::int64_t pid) const = 0;
};

// The table of this machine: /proc and SIGKILL on POSIX.
const ProcessTable& system_process_table();

}  // namespace ks::platform

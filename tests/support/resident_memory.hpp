#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ks::testing {

// The resident set size of this process in bytes, as the kernel reports it: what an
// answer kept in memory adds shows here whatever the allocator does.
inline std::uint64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(4096, '\n');
  }
  throw std::runtime_error("no VmRSS in /proc/self/status");
}

}  // namespace ks::testing

#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ks::testing {

namespace detail {
inline std::uint64_t status_bytes(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(4096, '\n');
  }
  throw std::runtime_error("no " + wanted + " in /proc/self/status");
}
}  // namespace detail

// The resident set size of this process in bytes, as the kernel reports it.
inline std::uint64_t resident_bytes() {
  return detail::status_bytes("VmRSS:");
}

// The most this process held resident since the last `reset_peak_resident`: an answer that
// was kept in memory and freed again before anyone looked still shows here.
inline std::uint64_t peak_resident_bytes() {
  return detail::status_bytes("VmHWM:");
}
inline void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  if (!clear.flush()) throw std::runtime_error("cannot reset the peak resident size");
}

}  // namespace ks::testing

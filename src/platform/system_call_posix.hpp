#pragma once

// Internal to the platform's POSIX files.

#include <cerrno>
#include <system_error>

namespace ks::platform {

// Repeats a system call that a signal interrupted (it returned -1 with EINTR); the result
// of the first call that was not interrupted.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

inline std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace ks::platform

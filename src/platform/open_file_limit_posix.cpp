/*
 * Lifts the soft open-file limit to the hard one, calling setrlimit only when they differ, and
 * reports the soft limit now in force.
 */
#include <sys/resource.h>

#include <cerrno>

#include "platform/open_file_limit.hpp"

namespace ks::platform {

Result<std::uint64_t> raise_open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail_errno();
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail_errno();
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace ks::platform

/*
 * Fills closed standard descriptors with the null device and ignores SIGPIPE, both meant for
 * startup before other files are opened.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process_start.hpp"

namespace ks::platform {

void keep_standard_streams_open() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, and going from 0 upward makes that the slot just found
    // closed: with 0 and 2 closed, the first open gets 0 and the second 2.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened > STDERR_FILENO) ::close(opened);
  }
}

void ignore_broken_pipe_signal() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace ks::platform

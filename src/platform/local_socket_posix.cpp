/*
 * Carries messages between local processes over Unix stream sockets bound to abstract names,
 * keeping each caller's deadline by polling before every send and read. A listener pairs its
 * socket with a pipe: stop() writes into the pipe and accept_next() polls both, so a wait on one
 * thread can be ended from another.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/local_socket.hpp"
#include "platform/system_call_posix.hpp"

namespace ks::platform {
namespace {

// Connections the kernel queues before they are accepted; once the queue is full, connecting
// clients wait up to their send timeout.
constexpr int kBacklog = 16;

// Abstract names start with a NUL byte.
std::pair<sockaddr_un, socklen_t> abstract_address(std::string_view name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The leading NUL takes one byte of sun_path, so a longer name is cut; the length counts that
  // NUL and the name with no trailing NUL, so "ks" gives offsetof(sun_path) + 3.
  std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return {addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)};
}

File stream_socket() {
  return File(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

using Clock = std::chrono::steady_clock;

timeval as_timeval(std::chrono::milliseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(span - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micros.count())};
}

// Waits until `socket` is ready for `events` (or has failed or hung up), at most until
// `deadline`: poll's answer, 0 once the deadline has passed.
int wait_ready(int socket, short events, Clock::time_point deadline) {
  return retry_interrupted([&] {
    // Recomputed on each attempt, so a repeated poll waits only for what remains; ceil turns 0.3
    // ms left into 1 ms instead of a zero-timeout poll, and the clamp keeps a passed deadline at 0
    // and a distant one within int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{socket, events, 0};
    return ::poll(&fd, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
  });
}

}  // namespace

std::string current_user_id() {
  return std::to_string(::geteuid());
}

bool LocalConnection::peer_is_this_user() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The credentials are the ones the peer had when the connection was made; a failed query counts
  // as a different user.
  if (::getsockopt(socket_.native(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

Status LocalConnection::send_all(std::string_view data, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (!data.empty()) {
    const int ready = wait_ready(socket_.native(), POLLOUT, deadline);
    if (ready < 0) return fail_errno();
    if (ready == 0) return fail_errno(ETIMEDOUT);
    const ssize_t n = retry_interrupted([&] {
      // MSG_DONTWAIT keeps a send that finds less room than poll suggested from blocking; EAGAIN
      // then goes back to waiting, and MSG_NOSIGNAL turns a hang-up into EPIPE instead of a
      // signal.
      return ::send(socket_.native(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail_errno();
    if (n > 0) data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

LocalMessage LocalConnection::read_message(std::size_t limit, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  LocalMessage message;
  std::array<char, 64 * 1024> buffer;
  while (wait_ready(socket_.native(), POLLIN, deadline) > 0) {
    auto n = socket_.read_some(buffer);
    if (!n) break;
    std::string_view chunk(buffer.data(), *n);
    const std::size_t nul = chunk.find('\0');
    chunk = chunk.substr(0, nul);
    // Room left under the limit: with limit 10 and 8 bytes already kept, a 5-byte chunk adds 2
    // bytes to text and 5 to length.
    const std::size_t room = limit - std::min(limit, message.text.size());
    message.text.append(chunk.substr(0, room));
    message.length += chunk.size();
    // The end of the stream before the NUL byte: the sender stopped in the middle.
    if (*n == 0) break;
    if (nul != std::string_view::npos) {
      message.ended = true;
      break;
    }
  }
  return message;
}

LocalListener::LocalListener(File listening, File wake_read, File wake_write)
    : listening_(std::move(listening)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)) {}

Result<std::optional<LocalListener>> LocalListener::bind(std::string_view name) {
  auto [addr, len] = abstract_address(name);
  File listening = stream_socket();
  if (!listening.is_open()) return fail_errno();
  if (::bind(listening.native(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    if (errno != EADDRINUSE) return fail_errno();
    // Another socket holds the name; the caller gets nothing rather than an error.
    return std::nullopt;
  }
  if (::listen(listening.native(), kBacklog) != 0) return fail_errno();
  // Without the pipe the listener still serves; it then cannot be woken to stop.
  int pipe_fds[2] = {-1, -1};
  (void)::pipe2(pipe_fds, O_CLOEXEC);
  return LocalListener(std::move(listening), File(pipe_fds[0]), File(pipe_fds[1]));
}

std::optional<LocalConnection> LocalListener::accept_next() {
  for (;;) {
    pollfd fds[2] = {{listening_.native(), POLLIN, 0}, {wake_read_.native(), POLLIN, 0}};
    const int ready =
        retry_interrupted([&] { return ::poll(fds, wake_read_.is_open() ? 2 : 1, -1); });
    if (ready < 0) return std::nullopt;
    // stop's byte is never read back out of the pipe, so every later wait ends here as well; a
    // hang-up or error on the pipe ends the wait too.
    if (fds[1].revents != 0) return std::nullopt;
    if ((fds[0].revents & POLLIN) == 0) continue;
    File peer(::accept4(listening_.native(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.is_open()) return LocalConnection(std::move(peer));
  }
}

void LocalListener::stop() {
  if (!wake_write_.is_open()) return;
  char stop = 1;
  (void)!::write(wake_write_.native(), &stop, 1);
}

Result<std::optional<LocalConnection>> connect_local(std::string_view name,
                                                     std::chrono::milliseconds patience) {
  auto [addr, len] = abstract_address(name);
  File socket = stream_socket();
  if (!socket.is_open()) return fail_errno();
  // A listener's full queue holds a connect back for as long as the send timeout allows.
  const timeval timeout = as_timeval(patience);
  if (::setsockopt(socket.native(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return fail_errno();
  }
  const int connected = retry_interrupted(
      [&] { return ::connect(socket.native(), reinterpret_cast<const sockaddr*>(&addr), len); });
  if (connected != 0) {
    // Refused means nothing is listening under the name yet; any other failure, a timeout on a
    // full queue included, is an error.
    if (errno == ECONNREFUSED) return std::nullopt;
    return fail_errno();
  }
  return LocalConnection(std::move(socket));
}

}  // namespace ks::platform

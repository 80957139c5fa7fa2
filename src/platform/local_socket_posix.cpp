#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/local_socket.hpp"
#include "platform/system_call_posix.hpp"

namespace ks::platform {
namespace {

constexpr int kBacklog = 16;

// Abstract names start with a NUL byte.
std::pair<sockaddr_un, socklen_t> abstract_address(std::string_view name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return {addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)};
}

File stream_socket() {
  return File(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

}  // namespace

std::string current_user_id() {
  return std::to_string(::geteuid());
}

bool LocalConnection::peer_is_this_user() const {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(socket_.native(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

bool LocalConnection::send_all(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = retry_interrupted(
        [&] { return ::send(socket_.native(), data.data(), data.size(), MSG_NOSIGNAL); });
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string LocalConnection::read_message(std::size_t limit, std::chrono::seconds patience) {
  timeval timeout{static_cast<time_t>(patience.count()), 0};
  ::setsockopt(socket_.native(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    auto n = socket_.read_some(buffer);
    if (!n || *n == 0) break;
    text.append(buffer, *n);
    if (auto nul = text.find('\0'); nul != std::string::npos) {
      text.resize(nul);
      break;
    }
  }
  return text;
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

Result<std::optional<LocalConnection>> connect_local(std::string_view name) {
  auto [addr, len] = abstract_address(name);
  File socket = stream_socket();
  if (!socket.is_open()) return fail_errno();
  if (::connect(socket.native(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    return std::nullopt;
  }
  return LocalConnection(std::move(socket));
}

}  // namespace ks::platform

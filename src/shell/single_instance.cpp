#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "shell/text_quote.hpp"

namespace ks::shell {
namespace {

// A hand-over is a command line; anything longer is not one of ours.
constexpr std::size_t kMaxHandoverBytes = 1 << 20;
constexpr int kConnectAttempts = 20;
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(10);

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Abstract names start with a NUL byte and vanish with the last socket bound to them,
// so a crashed instance leaves nothing behind.
std::pair<sockaddr_un, socklen_t> abstract_address(std::string_view key) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t n = std::min(key.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, key.data(), n);
  return {addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n)};
}

// Abstract names carry no permissions: any account may bind or connect to any of them.
// So the name is per user, and each end checks that the other runs as this user.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_message(int fd) {
  std::string text;
  char buffer[4096];
  while (text.size() < kMaxHandoverBytes) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (auto nul = text.find('\0'); nul != std::string::npos) {
      text.resize(nul);
      break;
    }
  }
  return text;
}

Result<bool> hand_over(std::string_view name, const std::string& message) {
  auto [addr, len] = abstract_address(name);
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fail_errno();
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
      // Another account holding this user's name learns nothing and blocks nothing.
      return peer_is_this_user(fd.get()) && write_all(fd.get(), message);
    }
    // Refused: the holder has bound the name but does not listen yet.
    std::this_thread::sleep_for(kConnectRetryDelay);
  }
  return false;
}

}  // namespace

std::string instance_name(std::string_view key) {
  return fmt::format("{}-{}", key, ::geteuid());
}

std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = cwd;
  for (const auto& arg : args) {
    text += '|';
    text += arg;
  }
  text.push_back('\0');
  return text;
}

Handover decode_handover(std::string_view text) {
  Handover out;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    std::size_t bar = text.find('|', start);
    std::string piece(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (first) {
      out.cwd = std::move(piece);
      first = false;
    } else {
      out.args.push_back(std::move(piece));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string second_instance_line(std::string_view product_name, const Handover& handover) {
  return fmt::format("{}, {}, {}\n", product_name, quote_list(handover.args), handover.cwd);
}

InstanceGuard::InstanceGuard(int listen_fd, OnHandover on_handover)
    : listen_fd_(listen_fd), on_handover_(std::move(on_handover)) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    wake_read_fd_ = pipe_fds[0];
    wake_write_fd_ = pipe_fds[1];
  }
  listener_ = std::thread([this] { serve(); });
}

InstanceGuard::~InstanceGuard() {
  if (wake_write_fd_ >= 0) {
    char stop = 1;
    (void)!::write(wake_write_fd_, &stop, 1);
  }
  if (listener_.joinable()) listener_.join();
  for (int fd : {listen_fd_, wake_read_fd_, wake_write_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void InstanceGuard::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    int ready = ::poll(fds, wake_read_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0 || !peer_is_this_user(peer.get())) continue;
    // A peer that connects and sends nothing must not stall later hand-overs for long.
    timeval timeout{2, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string text = read_message(peer.get());
    if (on_handover_) on_handover_(decode_handover(text));
  }
}

Result<InstanceClaim> claim_single_instance(std::string_view key, const std::string& message,
                                            InstanceGuard::OnHandover on_handover) {
  const std::string name = instance_name(key);
  auto [addr, len] = abstract_address(name);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail_errno();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
    if (::listen(fd.get(), 16) != 0) return fail_errno();
    return InstanceClaim(std::make_unique<InstanceGuard>(fd.release(), std::move(on_handover)));
  }
  if (errno != EADDRINUSE) return fail_errno();
  auto sent = hand_over(name, message);
  if (!sent) return fail(sent.error());
  if (*sent) return InstanceClaim(HandedOver{});
  return InstanceClaim(Unguarded{});
}

}  // namespace ks::shell

#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace ks::testing {

// A listening TCP socket on 127.0.0.1 with a free port, for servers that speak for
// themselves; the caller closes `fd`.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

inline LoopbackListener open_loopback_listener(int backlog) {
  LoopbackListener opened;
  opened.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (opened.fd < 0 || ::bind(opened.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(opened.fd, backlog) != 0 ||
      ::getsockname(opened.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (opened.fd >= 0) ::close(opened.fd);
    throw std::runtime_error("cannot open a loopback listener");
  }
  opened.port = ntohs(address.sin_port);
  return opened;
}

// A loopback listener whose own thread hands each connection, one at a time, to `serve` and
// closes it afterwards, from construction until destruction. An owner whose records `serve`
// reaches declares its AcceptLoop last, so that connections are served only while those
// records exist.
class AcceptLoop {
 public:
  using Serve = std::function<void(int fd)>;

  explicit AcceptLoop(Serve serve) : serve_(std::move(serve)) {
    auto opened = open_loopback_listener(16);
    listener_ = opened.fd;
    port_ = opened.port;
    thread_ = std::thread([this] { run(); });
  }
  ~AcceptLoop() {
    request_stop();
    thread_.join();
    ::close(listener_);
  }
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  // Takes no new connection from now on; a connection being served ends as `serve` returns,
  // which may look at stopping() to end sooner.
  void request_stop() { stopping_ = true; }
  bool stopping() const { return stopping_; }

  int port() const { return port_; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void run() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      serve_(fd);
      ::close(fd);
    }
  }

  Serve serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace ks::testing

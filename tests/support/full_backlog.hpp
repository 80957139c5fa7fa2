#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/loopback_listener.hpp"

namespace ks::testing {

// A loopback port whose listening socket never accepts and whose queue is full, so the
// kernel drops every new connection attempt unanswered: a connect there neither succeeds
// nor is refused, like one to a host that has gone silent. Works inside a network
// namespace with only loopback.
class FullBacklogListener {
 public:
  FullBacklogListener() {
    auto opened = open_loopback_listener(0);
    listener_ = opened.fd;
    port_ = opened.port;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Connect until one attempt stays unanswered: the queue is full from then on.
    for (int attempt = 0; attempt < 16; ++attempt) {
      if (!connect_completes(address)) return;
    }
    throw std::runtime_error("the listener's queue never filled");
  }
  ~FullBacklogListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  bool connect_completes(const sockaddr_in& address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error("cannot open a socket");
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      return true;
    }
    pollfd writable{fd, POLLOUT, 0};
    return ::poll(&writable, 1, 300) > 0;
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace ks::testing

#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_listener.hpp"
#include "support/loopback_server.hpp"

namespace ks::testing {

// A SOCKS5 proxy on 127.0.0.1 that asks for a user name and password (RFC 1929), records
// them and the address the client asked for, and then plays the origin itself: it reads
// one HTTP request from the tunnel and answers it with `reply`. One connection at a time.
class Socks5Server {
 public:
  struct Seen {
    std::string user;
    std::string password;
    std::string target;   // "host:port" as the client asked for it
    std::string request;  // the HTTP request that came through the tunnel
  };

  explicit Socks5Server(std::string reply) : reply_(std::move(reply)) {}
  Socks5Server(const Socks5Server&) = delete;
  Socks5Server& operator=(const Socks5Server&) = delete;

  std::string authority() const { return accept_.authority(); }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve_connection(int fd) {
    auto one = handshake(fd);
    if (!one) return;
    one->request = read_http_request(fd);
    // Recorded before the answer goes out: the client checks as soon as it has it.
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(*one);
    }
    RawServer::send_text(fd, reply_);
  }

  // Reads exactly `count` bytes, or fails after a few seconds of silence.
  static std::optional<std::string> read_exactly(int fd, std::size_t count) {
    std::string data;
    char buffer[512];
    while (data.size() < count) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) return std::nullopt;
      ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), count - data.size()), 0);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }
  static std::optional<std::string> read_counted(int fd) {
    auto length = read_exactly(fd, 1);
    if (!length) return std::nullopt;
    return read_exactly(fd, static_cast<unsigned char>((*length)[0]));
  }

  static std::optional<Seen> handshake(int fd) {
    auto greeting = read_exactly(fd, 2);  // version 5, number of methods
    if (!greeting || (*greeting)[0] != 5) return std::nullopt;
    auto methods = read_exactly(fd, static_cast<unsigned char>((*greeting)[1]));
    if (!methods || methods->find('\x02') == std::string::npos) {
      RawServer::send_text(fd, std::string("\x05\xff", 2));
      return std::nullopt;
    }
    RawServer::send_text(fd, std::string("\x05\x02", 2));  // user name and password

    Seen seen;
    auto version = read_exactly(fd, 1);
    auto user = read_counted(fd);
    auto password = user ? read_counted(fd) : std::nullopt;
    if (!version || !password) return std::nullopt;
    seen.user = *user;
    seen.password = *password;
    RawServer::send_text(fd, std::string("\x01\x00", 2));

    auto request = read_exactly(fd, 4);  // version, command, reserved, address type
    if (!request || (*request)[1] != 1) return std::nullopt;
    std::optional<std::string> host;
    if ((*request)[3] == 1) {
      auto raw = read_exactly(fd, 4);
      if (raw) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, raw->data(), text, sizeof(text));
        host = text;
      }
    } else if ((*request)[3] == 3) {
      host = read_counted(fd);
    }
    auto port = host ? read_exactly(fd, 2) : std::nullopt;
    if (!port) return std::nullopt;
    seen.target = *host + ":" +
                  std::to_string(static_cast<unsigned char>((*port)[0]) * 256 +
                                 static_cast<unsigned char>((*port)[1]));
    RawServer::send_text(fd, std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10));
    return seen;
  }

  static std::string read_http_request(int fd) {
    std::string data;
    char buffer[1024];
    while (data.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

  std::string reply_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  AcceptLoop accept_{[this](int fd) { serve_connection(fd); }};
};

}  // namespace ks::testing

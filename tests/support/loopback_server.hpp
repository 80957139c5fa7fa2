#pragma once

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"
#include "support/wait_until.hpp"

namespace ks::testing {

// Lets a deliberately stalled handler wait until the test is over, so that no server
// thread outlives its test and no test depends on how long a stall lasts.
class Release {
 public:
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits until released, at most `limit`.
  void wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

// A cpp-httplib server on 127.0.0.1 with a free port, running on its own thread from
// construction until destruction. Routes are registered by `routes` before it listens.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                          std::unique_ptr<httplib::Server> server = nullptr)
      : server_(server ? std::move(server) : std::make_unique<httplib::Server>()) {
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a loop that is running, so wait for it.
    if (!wait_until([&] { return server_->is_running(); })) {
      server_->stop();
      thread_.join();
      throw std::runtime_error("the loopback server did not start");
    }
  }
  ~LoopbackServer() {
    stalls.release();
    server_->stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + authority() + path;
  }

  Release stalls;

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback server whose every answer a test scripts, path by path, and which remembers
// each request it saw. The library's own handling of Range is switched off, so that a
// handler can play a server that honours, ignores or garbles ranges. Paths without a
// script get a 404 page.
class ScriptedServer {
 public:
  struct Seen {
    std::string path;
    std::string range;  // the Range header, empty when none was sent
    httplib::Headers headers;
    httplib::Params params;  // the query

    // The first header of that name (any case), none when it was not sent.
    std::optional<std::string> header(const std::string& name) const {
      auto found = headers.find(name);
      if (found == headers.end()) return std::nullopt;
      return found->second;
    }
  };
  // `nth` counts the requests for the same path, from 1.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, int nth)>;

  ScriptedServer() = default;
  ~ScriptedServer() { stopping_ = true; }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  void route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  std::string url(const std::string& path_and_query) const { return server_.url(path_and_query); }
  std::string host() const { return server_.authority(); }

  std::vector<Seen> requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    for (const auto& seen : seen_) {
      if (seen.path == path) out.push_back(seen);
    }
    return out;
  }
  std::vector<std::string> ranges(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& seen : requests(path)) out.push_back(seen.range);
    return out;
  }
  int hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second;
  }

  // For handlers that hold a connection open: true once the server shuts down.
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    Handler handler;
    int nth = 0;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.path, req.get_header_value("Range"), req.headers, req.params});
      nth = ++counts_[req.path];
      auto found = handlers_.find(req.path);
      if (found != handlers_.end()) handler = found->second;
    }
    if (handler) {
      handler(req, res, nth);
    } else {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    }
  }

  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::map<std::string, int> counts_;
  std::map<std::string, Handler> handlers_;
  // Last, so that it starts after the records above exist and stops before they go.
  LoopbackServer server_{[this](httplib::Server& routes) {
    routes.Get(".*",
               [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  }};
};

// A bare TCP server on 127.0.0.1 that records each request exactly as it arrived (head
// and Content-Length body) and lets the test write any reply, well-formed or not. One
// connection at a time; each is closed after its reply, or, kept alive, once the client
// closes it or stays silent for five seconds.
class RawServer {
 public:
  using Responder = std::function<void(int fd, const std::string& request, Release& stalls)>;
  // Gets the request, returns the whole answer, head and body.
  using Reply = std::function<std::string(const std::string& request)>;
  enum class Connection { CloseAfterReply, KeepAlive };

  explicit RawServer(Responder responder, Connection connection = Connection::CloseAfterReply)
      : responder_(std::move(responder)), connection_(connection) {}
  // Stops first, so that a released keep-alive connection ends instead of waiting for the
  // client's next request.
  ~RawServer() {
    accept_.request_stop();
    stalls_.release();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return accept_.port(); }
  std::string authority() const { return accept_.authority(); }
  std::string url(const std::string& path) const { return "http://" + authority() + path; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A responder that sends what `reply` makes of the request.
  static Responder answer_with(Reply reply) {
    return [reply = std::move(reply)](int fd, const std::string& request, Release&) {
      send_text(fd, reply(request));
    };
  }

  static void send_text(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  void serve_connection(int fd) {
    for (bool first = true;; first = false) {
      std::string request = read_request(fd);
      if (!first && request.empty()) return;  // the client closed or stayed silent
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      responder_(fd, request, stalls_);
      if (connection_ == Connection::CloseAfterReply || accept_.stopping()) return;
    }
  }

  static std::string read_request(int fd) {
    std::string data;
    char buffer[4096];
    auto head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) wanted = head_end + 4 + body_length(data, head_end);
      }
      if (head_end != std::string::npos && data.size() >= wanted) return data;
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) return data;
      ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }

  static std::size_t body_length(const std::string& data, std::size_t head_end) {
    std::string head = data.substr(0, head_end);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoull(head.c_str() + at + 17, nullptr, 10);
  }

  Responder responder_;
  Connection connection_;
  Release stalls_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  AcceptLoop accept_{[this](int fd) { serve_connection(fd); }};
};

// A loopback address on which nothing listens any more: a server took the port and gave
// it up again, so a connection there is refused.
inline std::string closed_loopback_authority() {
  LoopbackServer gone([](httplib::Server&) {});
  return gone.authority();
}
inline std::string closed_loopback_url(const std::string& path) {
  return "http://" + closed_loopback_authority() + path;
}

// A self-signed certificate for 127.0.0.1, made by the openssl tool in `dir`; the
// certificate file doubles as the authority that clients are told to trust.
struct LoopbackCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

inline LoopbackCertificate make_loopback_certificate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  LoopbackCertificate made{dir / "loopback.crt", dir / "loopback.key"};
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      made.key.string() + "' -out '" + made.certificate.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openssl could not make a certificate");
  return made;
}

}  // namespace ks::testing

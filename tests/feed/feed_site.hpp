#pragma once

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include "net/http_client.hpp"
#include "support/loopback_server.hpp"

namespace ks::feed {

inline net::HttpClient test_client() {
  auto client = net::HttpClient::build(
      {.connect_timeout = std::chrono::seconds(10), .read_timeout = std::chrono::seconds(10)});
  if (!client) throw std::runtime_error(client.error().message());
  return *client;
}

// The cache lives as long as the process and ports come back, so every test asks for a
// path of its own.
inline std::string fresh_path(const std::string& folder = "/win/") {
  static std::atomic<int> next{0};
  return folder + std::to_string(next++) + "/latest.yml";
}

// A feed host: one path answered with a fixed status, body and Content-Type.
class FeedSite {
 public:
  FeedSite(std::string path, int status, std::string body, std::string content_type = "text/yaml")
      : path_(std::move(path)) {
    server_.route(path_, [status, body = std::move(body), content_type = std::move(content_type)](
                             const httplib::Request&, httplib::Response& reply, int) {
      reply.status = status;
      reply.set_content(body, content_type);
    });
  }

  std::string url() const { return server_.url(path_); }
  // The address of a file in the feed's folder.
  std::string beside(const std::string& name) const {
    return server_.url(path_.substr(0, path_.rfind('/') + 1) + name);
  }
  // How often the feed was asked for.
  int hits() const { return server_.hits(path_); }

 private:
  std::string path_;
  ks::testing::ScriptedServer server_;
};

}  // namespace ks::feed

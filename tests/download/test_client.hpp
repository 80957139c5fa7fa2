#pragma once

#include <chrono>
#include <cstdlib>

#include "net/http_client.hpp"

namespace ks::download {

// A client for loopback servers: no proxy from the environment, and a short read
// time-out so that a stalled answer fails soon.
inline net::HttpClient loopback_client() {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  auto client = net::HttpClient::build(
      {.connect_timeout = std::chrono::seconds(5), .read_timeout = std::chrono::seconds(1)});
  return *client;
}

}  // namespace ks::download

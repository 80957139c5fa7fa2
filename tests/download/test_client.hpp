#pragma once

#include <chrono>
#include <cstdlib>

#include "net/http_client.hpp"

namespace ks::download {

// A client for loopback servers: no proxy from the environment, and by default a short
// read time-out so that a stalled answer fails soon. A test that stalls nothing but moves
// many bytes gives a long one, so that a busy machine cannot fail it.
inline net::HttpClient loopback_client(
    std::chrono::seconds read_timeout = std::chrono::seconds(1)) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  auto client = net::HttpClient::build(
      {.connect_timeout = std::chrono::seconds(5), .read_timeout = read_timeout});
  return *client;
}

}  // namespace ks::download

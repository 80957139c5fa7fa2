#pragma once

#include <gtest/gtest.h>

#include "net/http_client.hpp"

namespace ks::net {

// A client with the library's defaults (automatic proxy detection, no time-outs, no
// User-Agent), as a configuration without entries builds it.
inline HttpClient default_client() {
  auto built = HttpClient::build({});
  EXPECT_TRUE(built.has_value()) << built.error().message();
  return *built;
}

}  // namespace ks::net

#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "url/url.hpp"

namespace ks::url {

// Reads one of the JSON files under tests/url/data.
inline nlohmann::json load_url_test_data(const std::string& file) {
  std::ifstream in(std::string(KS_SOURCE_DIR) + "/tests/url/data/" + file);
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  return nlohmann::json::parse(in);
}

// Compares a URL with the parts that a case expects; returns the first difference, or
// "" when every given part matches.
inline std::string first_difference(const Url& url, const nlohmann::json& expected) {
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},
      {"protocol", url.protocol()},
      {"username", url.username()},
      {"password", url.password()},
      {"host", url.host()},
      {"hostname", url.hostname()},
      {"port", port},
      {"pathname", url.pathname()},
      {"search", url.search()},
      {"hash", url.hash()},
  };
  for (const auto& [key, value] : actual) {
    if (expected.contains(key) && expected[key].get<std::string>() != value) {
      return std::string(key) + ": got \"" + value + "\", want \"" +
             expected[key].get<std::string>() + "\"";
    }
  }
  return {};
}

}  // namespace ks::url

#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/scoped_env.hpp"

namespace ks::net {

// A test whose requests go to loopback: the machine's proxy variables and extra authorities
// file cannot steer them, and each is put back as it was afterwards.
class ProxyFreeTest : public ::testing::Test {
 protected:
  static constexpr auto kVariables = ks::testing::proxy_variables_and({"KESTREL_CA_FILE"});

  // Sets the variables a case names and unsets the rest of kVariables.
  static void set(const std::map<std::string, std::string>& variables) {
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  ks::testing::ClearedEnv cleared_{kVariables};
};

}  // namespace ks::net

#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.hpp"
#include "support/captured_log.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace ks::report::testing {

// Gives each test its own scratch folder and environment: the maker's hosts point at
// loopback, a test authority is trusted, proxies are off and the per-user folders sit in
// the scratch folder. Everything is put back afterwards.
class ReportTest : public ::testing::Test {
 protected:
  static constexpr auto kVariables =
      ks::testing::proxy_variables_and({"KESTREL_CA_FILE", "KESTREL_BUGREPORT_HOST", "APPDATA",
                                        "LOCALAPPDATA", "HOME", "KESTREL_STATISTICS_HOST"});

  void SetUp() override {
    set("HOME", (dir_ / "home").string());
    set("APPDATA", (dir_ / "roaming").string());
    set("LOCALAPPDATA", (dir_ / "local").string());
  }

  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  // An HTTPS server on loopback whose authority the clients trust for this test.
  std::unique_ptr<ks::testing::LoopbackServer> https_server(
      const std::function<void(httplib::Server&)>& routes) {
    auto certificate = ks::testing::make_loopback_certificate(dir_ / "tls");
    set("KESTREL_CA_FILE", certificate.certificate.string());
    return std::make_unique<ks::testing::LoopbackServer>(
        routes, std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(),
                                                     certificate.key.c_str()));
  }

  // A loopback port with nothing listening on it.
  static std::string closed_authority() { return ks::testing::closed_loopback_authority(); }

  ks::testing::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();

 private:
  ks::testing::ClearedEnv cleared_{kVariables};
};

}  // namespace ks::report::testing

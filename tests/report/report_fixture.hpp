#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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

  void TearDown() override { stop_server(); }

  // Routes of the server under test; `stalls` is what a deliberately stalled handler
  // waits on until the server stops.
  using Routes = std::function<void(httplib::Server&, ks::testing::Release& stalls)>;
  enum class Scheme { Http, Https };

  // Starts `server_` in place of the server before it; over HTTPS the clients trust its
  // authority for this test. Handlers get their stall as an argument and must never reach
  // through `server_`: resetting it empties the pointer before the server has stopped, and
  // a handler still starting then would find nothing.
  void serve(const Routes& routes, Scheme scheme = Scheme::Https) {
    stop_server();
    stalls_ = std::make_unique<ks::testing::Release>();
    auto with_stalls = [&](httplib::Server& s) { routes(s, *stalls_); };
    if (scheme == Scheme::Http) {
      server_ = std::make_unique<ks::testing::LoopbackServer>(with_stalls);
      return;
    }
    auto certificate = ks::testing::make_loopback_certificate(dir_ / "tls");
    set("KESTREL_CA_FILE", certificate.certificate.string());
    server_ = std::make_unique<ks::testing::LoopbackServer>(
        with_stalls, std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(),
                                                          certificate.key.c_str()));
  }

  // Ends every stall, then the server; the records its handlers write stay for the test,
  // since every handler has returned.
  void stop_server() {
    if (stalls_) stalls_->release();
    server_.reset();
  }

  // A loopback port with nothing listening on it.
  static std::string closed_authority() { return ks::testing::closed_loopback_authority(); }

  ks::testing::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
  // The stall outlives the server that waits on it; TearDown stops the server before any
  // record a derived fixture keeps for its handlers is gone.
  std::unique_ptr<ks::testing::Release> stalls_;
  std::unique_ptr<ks::testing::LoopbackServer> server_;

 private:
  ks::testing::ClearedEnv cleared_{kVariables};
};

}  // namespace ks::report::testing

#include "app/install_command.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/failure_report.hpp"
#include "support/captured_log.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_shell.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace ks::app {
namespace {

namespace fs = std::filesystem;

ipc::InstallPayload payload(std::string feed_url) {
  return {"Demo Product", "com.demo.product", std::move(feed_url), "music", "lumora", "corvane", "",
          false};
}

// The feed server holds the feed request until the test lets it answer 404, so the run's
// outcome can be timed against the bug-report configuration task.
class InstallCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    certificate_ = testing::make_loopback_certificate(dir_ / "tls");
    fs::create_directories(roaming_ / "com.demo.product.installer" / "logs");
    std::ofstream(roaming_ / "com.demo.product.installer" / "logs" / "Demo Product Installer.log")
        << "[2026-01-01][00:00:00][kestrel_setup][INFO] a line of the log\n";
  }

  std::string feed_url() const { return feed_server_.url("/latest.yml"); }
  // Lets the held feed request (and every one after it) answer.
  void release_feed() { feed_server_.stalls.release(); }

  std::unique_ptr<testing::LoopbackServer> report_server(bool serve_config) {
    auto server = std::make_unique<httplib::SSLServer>(certificate_.certificate.c_str(),
                                                       certificate_.key.c_str());
    return std::make_unique<testing::LoopbackServer>(
        [this, serve_config](httplib::Server& s) {
          s.Get("/bugreport/BugReport.php", [this, serve_config](const auto&, auto& res) {
            if (!serve_config) {
              res.status = 500;
              return;
            }
            res.set_content(
                R"({"version":2,"server_url":"https://)" + report_authority_ + R"(/upload"})",
                "application/json");
            config_served_ = true;
          });
          s.Post("/upload", [this](const httplib::Request& req, auto& res) {
            std::lock_guard lock(uploads_mutex_);
            uploads_.push_back(req.has_file("upload1") ? req.get_file_value("upload1").filename
                                                       : std::string("<no upload1>"));
            finished_before_upload_.push_back(shell_->events("install_finished").size());
            res.set_content("ok", "text/plain");
          });
        },
        std::move(server));
  }

  testing::TempDir dir_;
  fs::path roaming_ = dir_ / "roaming";
  testing::LoopbackCertificate certificate_;
  testing::ScopedEnv appdata_{"APPDATA", roaming_.string()};
  testing::ScopedEnv alternate_{"KESTREL_ALTERNATE_HOST", "127.0.0.1:9"};
  testing::ScopedEnv no_feed_override_{"FEED_URL", std::nullopt};
  std::atomic<bool> config_served_{false};
  std::atomic<bool> feed_requested_{false};
  std::string report_authority_;
  std::mutex uploads_mutex_;
  std::vector<std::string> uploads_;
  // How many install_finished events the page had seen when each upload arrived.
  std::vector<std::size_t> finished_before_upload_;
  testing::LoopbackServer feed_server_{[this](httplib::Server& s) {
    s.Get("/latest.yml", [this](const auto&, auto& res) {
      feed_requested_ = true;
      feed_server_.stalls.wait();
      res.status = 404;
    });
  }};
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
};

TEST_F(InstallCommand, FailureUploadsTheLogBeforeTellingThePage) {
  auto server = report_server(true);
  report_authority_ = server->authority();
  testing::ScopedEnv host("KESTREL_BUGREPORT_HOST", server->authority());
  testing::ScopedEnv ca("KESTREL_CA_FILE", certificate_.certificate.string());
  testing::CapturedLog log;

  std::thread run([&] { install(payload(feed_url()), shell_); });
  // Logged under the lock right after the address is stored; the lock is free again long
  // before the failed feed attempts reach the report.
  EXPECT_TRUE(testing::wait_until(
      [&] { return !log.messages_starting_with("success get bug report config").empty(); }));
  release_feed();
  run.join();

  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_TRUE(uploads_[0].ends_with("-win.zip")) << uploads_[0];
  EXPECT_EQ(finished_before_upload_, std::vector<std::size_t>{0})
      << "the page heard of the failure before the log went out";
  EXPECT_EQ(shell_->events("install_finished"),
            std::vector<std::string>{R"({"error":true,"message":"Failed to parse yml"})"});
  auto lines = log.lines();
  auto position = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto failed = position("kestrel_setup|ERROR|failed to install app: Failed to parse yml");
  const auto reported =
      position("kestrel_setup|INFO|report error to https://" + server->authority() + "/upload");
  ASSERT_LT(failed, static_cast<long>(lines.size()));
  EXPECT_EQ(reported, failed + 1);
}

TEST_F(InstallCommand, SecondCallWhileRunningIsDroppedWithoutEvent) {
  auto server = report_server(false);
  testing::ScopedEnv host("KESTREL_BUGREPORT_HOST", server->authority());
  testing::ScopedEnv ca("KESTREL_CA_FILE", certificate_.certificate.string());

  std::thread first([&] { install(payload(feed_url()), shell_); });
  // The first request holds the slot from before its feed request until it ends.
  EXPECT_TRUE(testing::wait_until([&] { return feed_requested_.load(); }));
  install(payload(feed_url()), shell_);  // answers at once
  EXPECT_TRUE(shell_->events("install_finished").empty());
  release_feed();
  first.join();
  EXPECT_EQ(shell_->events("install_finished").size(), 1u);
  EXPECT_TRUE(uploads_.empty()) << "no configuration, no report";

  // After the run a new request is accepted again.
  install(payload(feed_url()), shell_);
  EXPECT_EQ(shell_->events("install_finished").size(), 2u);
}

TEST_F(InstallCommand, AnAddressBeingStoredMeansNoReportAndNoWait) {
  auto server = report_server(true);
  testing::ScopedEnv ca("KESTREL_CA_FILE", certificate_.certificate.string());
  report::ReportUrl report_url;
  report_url.address = "https://" + server->authority() + "/upload";
  testing::CapturedLog log;

  // The configuration task holds the lock while it stores the address.
  std::unique_lock storing(report_url.mutex);
  auto reporting = std::async(std::launch::async, [&] {
    report_failure(report_url, "com.demo.product", "Demo Product", "1.1.7");
  });
  const bool returned = reporting.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  storing.unlock();
  reporting.wait();
  EXPECT_TRUE(returned) << "the failure path waited for the configuration task";
  EXPECT_TRUE(uploads_.empty());
  EXPECT_TRUE(log.messages_starting_with("report error to").empty());

  // Once the lock is free, the stored address gets the report.
  report_failure(report_url, "com.demo.product", "Demo Product", "1.1.7");
  EXPECT_EQ(uploads_.size(), 1u);
}

// A shell whose first event throws, as a failed allocation or thread start would.
class ShellThatThrowsOnce : public testing::RecordingShell {
 protected:
  Status for_each_window(std::function<void(shell::EventWindow&)> visit) override {
    if (!thrown_.exchange(true)) throw std::runtime_error("no thread for the event");
    return RecordingShell::for_each_window(std::move(visit));
  }

 private:
  std::atomic<bool> thrown_{false};
};

TEST_F(InstallCommand, ARequestEndedByAnExceptionLeavesTheNextOneAccepted) {
  auto server = report_server(false);
  testing::ScopedEnv host("KESTREL_BUGREPORT_HOST", server->authority());
  testing::ScopedEnv ca("KESTREL_CA_FILE", certificate_.certificate.string());
  auto shell = std::make_shared<ShellThatThrowsOnce>();
  release_feed();

  EXPECT_THROW(install(payload(feed_url()), shell), std::runtime_error);
  install(payload(feed_url()), shell);
  EXPECT_EQ(shell->events("install_finished"),
            std::vector<std::string>{R"({"error":true,"message":"Failed to parse yml"})"});
}

}  // namespace
}  // namespace ks::app

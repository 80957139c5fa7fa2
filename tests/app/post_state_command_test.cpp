#include "app/post_state_command.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "report/report_fixture.hpp"
#include "support/recording_shell.hpp"

namespace ks::app {
namespace {

using ks::testing::CapturedLog;
using ks::testing::RecordingShell;
using report::testing::ReportTest;
using ::testing::ElementsAre;

// One recorded statistics request.
struct Posted {
  std::string path;
  std::string body;
  std::string protocol_version;
  std::string content_type;
  bool shell_untouched = false;  // nothing had been asked of the shell when it arrived
};

class PostStateToTracer : public ReportTest {
 protected:
  void start_server(int status) {
    serve([this, status](httplib::Server& s, ks::testing::Release&) {
      s.Post(".*", [this, status](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        posted_.push_back({req.path, req.body, req.get_header_value("x-protocol-version"),
                           req.get_header_value("Content-Type"), shell_->calls().empty()});
        res.status = status;
        res.set_content("{\"ignored\":true}", "application/json");
      });
    });
    set("KESTREL_STATISTICS_HOST", server_->authority());
  }
  std::vector<Posted> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  std::vector<std::string> navigations() const {
    std::vector<std::string> scripts;
    for (const auto& call : shell_->calls()) {
      EXPECT_EQ(call.kind, "eval");
      EXPECT_EQ(call.target, "TRACER_WINDOW");
      scripts.push_back(call.payload);
    }
    return scripts;
  }

  std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

TEST_F(PostStateToTracer, SendsOneReportThenNavigates) {
  struct Case {
    PostStateArgs args;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"Startup", "com.corvane.vadadorer", 0, "dev-9", "https://t.example/trace.html", "music",
        ""},
       R"({"type":"startup","app":"com.corvane.vadadorer","device":"dev-9","platform":"win","duration":0})"},
      {{"Error", "app", 17, "", "https://t/x", "quorvex", "unpack failed"},
       R"({"type":"error","app":"app","device":"","platform":"win","duration":17,"detail":"unpack failed"})"},
  };
  start_server(200);
  for (const auto& c : cases) {
    shell_ = std::make_shared<RecordingShell>();
    CapturedLog log;
    post_state_to_tracer(c.args, shell_);
    auto requests = posted();
    ASSERT_FALSE(requests.empty());
    const Posted& last = requests.back();
    EXPECT_EQ(last.path, "/statistic/installer/report");
    EXPECT_EQ(last.body, c.body);
    EXPECT_EQ(last.protocol_version, "2.2");
    EXPECT_EQ(last.content_type, "application/json");
    EXPECT_TRUE(last.shell_untouched) << "navigation must follow the exchange";
    EXPECT_THAT(navigations(), ElementsAre(report::location_replace_script(c.args.url)));
    EXPECT_EQ(log.leveled_with_target().front(),
              "INFO kestrel_setup: postStateToTracker " + c.args.state + ",  " + c.args.url);
  }
  EXPECT_EQ(posted().size(), cases.size());
}

TEST_F(PostStateToTracer, UnknownStateOrBusinessSendsNothingButStillNavigates) {
  struct Case {
    std::string state;
    std::string business;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"startup", "music", "WARN kestrel_setup: Unknown state: startup"},
      {"Complete", "music", "WARN kestrel_setup: Unknown state: Complete"},
      {"Startup", "Music", "WARN kestrel_setup: Unknown business type: Music"},
      {"Startup", "", "WARN kestrel_setup: Unknown business type: "},
  };
  start_server(200);
  for (const auto& c : cases) {
    shell_ = std::make_shared<RecordingShell>();
    CapturedLog log;
    post_state_to_tracer({c.state, "app", 1, "dev", "https://t/it's \"x\"\\", c.business, ""},
                         shell_);
    EXPECT_THAT(log.leveled_with_target(), ::testing::Contains(c.warning));
    EXPECT_THAT(navigations(),
                ElementsAre(report::location_replace_script("https://t/it's \"x\"\\")));
  }
  EXPECT_TRUE(posted().empty());
}

TEST_F(PostStateToTracer, ErrorAnswersAndRefusedConnectionsChangeNothing) {
  start_server(500);
  post_state_to_tracer({"Success", "app", 3, "dev", "", "video", ""}, shell_);
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_TRUE(shell_->calls().empty()) << "an empty url navigates nowhere";

  set("KESTREL_STATISTICS_HOST", closed_authority());
  CapturedLog log;
  post_state_to_tracer({"Quit", "app", 3, "dev", "https://t/q", "zelt", ""}, shell_);
  EXPECT_THAT(navigations(), ElementsAre(report::location_replace_script("https://t/q")));
  for (const auto& line : log.leveled_with_target())
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("WARN")));
}

TEST_F(PostStateToTracer, AServerThatNeverAnswersIsLeftBehindAtTheLimit) {
  std::atomic<bool> answered{false};
  serve([&](httplib::Server& s, ks::testing::Release& stalls) {
    s.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
      stalls.wait();
      answered = true;
      res.status = 200;
    });
  });
  set("KESTREL_STATISTICS_HOST", server_->authority());
  report::post_state({"success", "app", "dev", 0, ""}, "music", std::chrono::seconds(1));
  EXPECT_FALSE(answered) << "the exchange ended only because the server finally answered";
  stop_server();
}

TEST_F(PostStateToTracer, ABrokenTracerWindowStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shell_->fail_from_now();
  EXPECT_EXIT(post_state_to_tracer({"Nope", "app", 0, "dev", "https://t/", "none", ""}, shell_),
              ::testing::ExitedWithCode(101), "TRACER_WINDOW");
}

}  // namespace
}  // namespace ks::app

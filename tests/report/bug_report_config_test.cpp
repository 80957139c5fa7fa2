/*
 * Tests the bug report configuration client: parse_bug_report_config on its own, then
 * get_bug_report_config and load_report_url against a local HTTP server from the ReportTest
 * fixture. BugReportService registers one GET handler whose answer each test supplies, records
 * every request it sees, and points the client at that server. Tests that start a server in a loop
 * stop it at the end of each pass. Results are checked through the returned value, the error
 * message and the log lines captured while the call runs.
 */
#include "report/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "report/report_fixture.hpp"
#include "support/wait_until.hpp"

namespace ks::report {
namespace {

using ks::testing::CapturedLog;
using ::testing::ElementsAre;
using testing::ReportTest;

TEST(BugReportConfigReader, AcceptsTheObjectAndTheTwoElementArray) {
  struct Case {
    std::string json;
    std::uint32_t version;
    std::string server_url;
  };
  const std::vector<Case> cases = {
      {R"({"version":2,"server_url":"https://r.example/up"})", 2, "https://r.example/up"},
      {R"({"server_url":"u","version":1})", 1, "u"},
      {R"({"version":3,"server_url":"","extra":[1,{"version":"x"}],"other":null,"other":1})", 3,
       ""},
      {R"( [2, "https://r.example/up"] )", 2, "https://r.example/up"},
      {R"({"version":4294967295,"server_url":"x"})", 4294967295u, "x"},
      {R"({"version":0,"server_url":"\u00fc"})", 0, "\xc3\xbc"},
  };
  for (const auto& c : cases) {
    auto config = parse_bug_report_config(c.json);
    ASSERT_TRUE(config.has_value()) << c.json << ": " << config.error().message();
    EXPECT_EQ(config->version, c.version) << c.json;
    EXPECT_EQ(config->server_url, c.server_url) << c.json;
  }
}

// The parser refuses a repeated required key and a version written as a float, an exponent, a
// string or an out-of-range number. It also refuses a non-string address, an array of the wrong
// length or order, a bare value, trailing or missing text, and a non-JSON body.
TEST(BugReportConfigReader, RefusesEverythingElse) {
  const std::vector<std::string> cases = {
      R"({"version":2})",
      R"({"server_url":"u"})",
      R"({"version":2.0,"server_url":"u"})",
      R"({"version":2e0,"server_url":"u"})",
      R"({"version":"2","server_url":"u"})",
      R"({"version":-1,"server_url":"u"})",
      R"({"version":4294967296,"server_url":"u"})",
      R"({"version":2,"server_url":null})",
      R"({"version":2,"server_url":7})",
      R"({"version":2,"version":2,"server_url":"u"})",
      R"({"version":2,"server_url":"u","server_url":"v"})",
      R"([2])",
      R"([2,"u","extra"])",
      R"(["u",2])",
      R"("text")",
      R"(2)",
      R"(null)",
      R"({"version":2,"server_url":"u"} trailing)",
      R"({"version":2,"server_url":"u")",
      "",
      "<html>busy</html>",
  };
  for (const auto& json : cases) EXPECT_FALSE(parse_bug_report_config(json).has_value()) << json;
}

// One recorded configuration request.
struct Asked {
  // The request target as sent, query string included, so its encoding can be checked.
  std::string target;
  // The query parameters as decoded. A multimap keeps repeated keys and sorts by key, so equality
  // ignores the order in which they were sent.
  std::multimap<std::string, std::string> params;
};

class BugReportService : public ReportTest {
 protected:
  using Answer = std::function<void(httplib::Response&, ks::testing::Release& stalls)>;

  // Answers every request with a fixed status and a JSON body.
  void start(int status, std::string body) {
    start_answering([status, body](httplib::Response& res, ks::testing::Release&) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  void start_answering(Answer answer) {
    serve([this, answer](httplib::Server& s, ks::testing::Release& stalls) {
      s.Get("/bugreport/BugReport.php",
            [this, answer, &stalls](const httplib::Request& req, httplib::Response& res) {
              {
                std::lock_guard lock(mutex_);
                // The handler runs on the server's thread while the test reads through asked(), so
                // both sides take mutex_.
                asked_.push_back({req.target, {req.params.begin(), req.params.end()}});
              }
              answer(res, stalls);
            });
    });
    set("KESTREL_BUGREPORT_HOST", server_->authority());
  }
  // Returns a copy, so the caller can inspect the requests without holding the lock.
  std::vector<Asked> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  std::mutex mutex_;
  std::vector<Asked> asked_;
};

const std::string kStart = "INFO kestrel_setup::report: start get bug report config, ";
const std::string kFailed = "INFO kestrel_setup::report: Failed to get bug report config";

TEST_F(BugReportService, TheRequestCarriesTheThreeParametersFormEncoded) {
  start(200, R"({"version":2,"server_url":"https://r.example/up"})");
  CapturedLog log;
  // The client adds ".installer" to the app id, and that name appears in both the start log line
  // and the appIdentifier parameter.
  auto address = get_bug_report_config("com.corvane.Lumora Vadadorer", "1.1.7");
  ASSERT_TRUE(address.has_value()) << address.error().message();
  EXPECT_EQ(*address, "https://r.example/up");
  EXPECT_THAT(log.leveled_with_target(),
              ElementsAre(kStart + "com.corvane.Lumora Vadadorer.installer, 1.1.7"));

  auto requests = asked();
  ASSERT_EQ(requests.size(), 1u);
  std::multimap<std::string, std::string> expected = {
      {"appIdentifier", "com.corvane.Lumora Vadadorer.installer"},
      {"versionNubmer", "1.1.7"},
      {"reqType", "getconfig"}};
  EXPECT_EQ(requests[0].params, expected);
  // The space in the app id is form-encoded as '+' in the raw target.
  EXPECT_THAT(requests[0].target,
              ::testing::HasSubstr("appIdentifier=com.corvane.Lumora+Vadadorer.installer"));
  EXPECT_THAT(requests[0].target, ::testing::StartsWith("/bugreport/BugReport.php?"));
}

TEST_F(BugReportService, UnacceptableAnswersAreLoggedAndRefused) {
  struct Case {
    int status;
    std::string body;
  };
  // Only a 200 answer with version 2 and a non-empty address is accepted. Every other case here
  // ends with the same error message, the start log line and the failure log line.
  const std::vector<Case> cases = {
      {200, R"({"version":1,"server_url":"https://r/up"})"},
      {200, R"({"version":3,"server_url":"https://r/up"})"},
      {200, R"({"version":2,"server_url":""})"},
      {200, R"({"version":2})"},
      {200, R"({"version":"2","server_url":"https://r/up"})"},
      {200, "not json"},
      {404, R"({"version":2,"server_url":"https://r/up"})"},
      {500, R"({"version":2,"server_url":"https://r/up"})"},
  };
  for (const auto& c : cases) {
    start(c.status, c.body);
    CapturedLog log;
    auto address = get_bug_report_config("app", "1.0");
    ASSERT_FALSE(address.has_value()) << c.status << " " << c.body;
    EXPECT_EQ(address.error().message(), "Failed to get bug report config");
    EXPECT_THAT(log.leveled_with_target(), ElementsAre(kStart + "app.installer, 1.0", kFailed));
    // Each pass stops its server, so the next start registers a fresh one.
    stop_server();
  }
}

// The answer's body is read up to a small fixed limit: an answer of that size is read as
// usual, a longer one is a failed request, whether its length is announced or not, and
// nothing of it beyond the limit is read.
TEST_F(BugReportService, AnAnswerOverTheLimitIsRefusedAndNotReadOn) {
  const std::string accepted = R"({"version":2,"server_url":"https://r/up"})";
  // Spaces pad the accepted body to exactly kBugReportConfigBodyLimit bytes, which needs the limit
  // to be at least the size of the unpadded body.
  const std::string padded =
      accepted + std::string(kBugReportConfigBodyLimit - accepted.size(), ' ');
  // The address alone is limit bytes long, so the whole body passes the limit by the length of its
  // JSON wrapping.
  const std::string too_long = R"({"version":2,"server_url":"https://r/)" +
                               std::string(kBugReportConfigBodyLimit, 'u') + "\"}";
  const std::string kTooLarge =
      "INFO kestrel_setup::report: bug report config answer is larger than " +
      std::to_string(kBugReportConfigBodyLimit) + " bytes";
  // Counts what an endless answer managed to hand to the connection before the client left.
  auto streamed = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto endless = [streamed](httplib::Response& res, ks::testing::Release&) {
    // Streams through a chunked provider, so no length is announced and only the bytes actually
    // read can reveal the size.
    res.set_chunked_content_provider(
        "application/json", [streamed](size_t, httplib::DataSink& sink) {
          constexpr std::uint64_t kBound = 1ull << 30;
          // Each piece is 64 KiB: one bracket and 65,535 spaces, so the body never forms complete
          // JSON.
          static const std::string piece = "[" + std::string(64 * 1024 - 1, ' ');
          // After 1 GiB the provider ends the stream, so even a client that kept reading would
          // still finish.
          if (*streamed >= kBound) {
            sink.done();
            return true;
          }
          *streamed += piece.size();
          // The count grows before each write, so it includes every piece handed to the
          // connection, even the last one.
          return sink.write(piece.data(), piece.size());
        });
  };
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::string> address;
  };
  auto sized = [](std::string body) {
    return [body](httplib::Response& res, ks::testing::Release&) {
      res.set_content(body, "application/json");
    };
  };
  const std::vector<Case> cases = {
      {"exactly the limit", sized(padded), "https://r/up"},
      {"one byte more, announced", sized(padded + " "), std::nullopt},
      {"a long address", sized(too_long), std::nullopt},
      {"endless, unannounced", endless, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_answering(c.answer);
    CapturedLog log;
    auto address = get_bug_report_config("app", "1.0");
    if (c.address) {
      ASSERT_TRUE(address.has_value()) << address.error().message();
      EXPECT_EQ(*address, *c.address);
      EXPECT_THAT(log.leveled_with_target(), ElementsAre(kStart + "app.installer, 1.0"));
    } else {
      ASSERT_FALSE(address.has_value());
      EXPECT_EQ(address.error().message(), "Failed to get bug report config");
      EXPECT_THAT(log.leveled_with_target(),
                  ElementsAre(kStart + "app.installer, 1.0", kTooLarge, kFailed));
    }
    stop_server();
  }
  // Past the limit the transfer stops: what the endless server got out is what the
  // connection's buffers hold, not the gigabyte it offers.
  EXPECT_GT(streamed->load(), 0u);
  // 64 MiB is far below the 1 GiB offered, so passing means the client stopped reading near the
  // limit.
  EXPECT_LT(streamed->load(), 64ull << 20);
}

// Nothing waits for the configuration task, so only its own time limit ends an exchange
// with a server that holds its head back or trickles its body a byte a second. A head that
// never comes is a request that failed (only the start line); a body cut off is an answer
// that could not be read.
TEST_F(BugReportService, AnExchangeThatOutlastsTheTimeLimitFails) {
  // Waits on stalls before setting any response, so no status line or headers reach the client.
  auto held_head = [](httplib::Response& res, ks::testing::Release& stalls) {
    stalls.wait();
    res.set_content("{}", "application/json");
  };
  // Writes one space, then waits on stalls for up to a second, so the body cannot complete within
  // the two-second limit.
  auto trickled_body = [](httplib::Response& res, ks::testing::Release& stalls) {
    res.set_chunked_content_provider("application/json",
                                     [&stalls](size_t, httplib::DataSink& sink) {
                                       if (!sink.write(" ", 1)) return false;
                                       stalls.wait(std::chrono::seconds(1));
                                       return true;
                                     });
  };
  struct Case {
    const char* name;
    Answer answer;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"the head held back", held_head, {kStart + "app.installer, 1.0"}},
      {"the body trickled", trickled_body, {kStart + "app.installer, 1.0", kFailed}},
  };
  constexpr auto kLimit = std::chrono::seconds(2);
  // Well past the limit, well short of the server's own patience (Release's 30 s).
  constexpr auto kEnoughForTheLimit = std::chrono::seconds(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_answering(c.answer);
    CapturedLog log;
    auto asking =
        std::async(std::launch::async, [&] { return get_bug_report_config("app", "1.0", kLimit); });
    // Recorded before the server stops, so it shows whether the time limit alone ended the
    // exchange.
    const bool ended = asking.wait_for(kEnoughForTheLimit) == std::future_status::ready;
    // Stopping the server ends any exchange still running, so the task can be collected.
    stop_server();
    auto address = ks::testing::get_within(asking, "the configuration request");
    EXPECT_TRUE(ended) << "the exchange outlived its limit";
    ASSERT_FALSE(address.has_value());
    // A held head logs only the start line, as an unreachable server does; a trickled body adds
    // the failure line.
    EXPECT_THAT(log.leveled_with_target(), ::testing::ElementsAreArray(c.log));
  }
}

// closed_authority gives an address with nothing listening, and a failed connection logs the start
// line but no failure line.
TEST_F(BugReportService, AnUnreachableServiceOnlyLogsTheStart) {
  set("KESTREL_BUGREPORT_HOST", closed_authority());
  CapturedLog log;
  auto address = get_bug_report_config("app", "1.0");
  EXPECT_FALSE(address.has_value());
  EXPECT_THAT(log.leveled_with_target(), ElementsAre(kStart + "app.installer, 1.0"));
}

TEST_F(BugReportService, LoadReportUrlStoresOnlyAnAcceptedAddress) {
  start(200, R"({"version":2,"server_url":"https://r.example/upload.php"})");
  // make_report_url gives the holder that load_report_url writes an accepted address into.
  auto stored = make_report_url();
  {
    CapturedLog log;
    load_report_url("app", "1.1.7", stored);
    EXPECT_THAT(log.leveled_with_target(),
                ElementsAre(kStart + "app.installer, 1.1.7",
                            "INFO kestrel_setup: get report url: https://r.example/upload.php",
                            "INFO kestrel_setup: success get bug report config"));
  }
  EXPECT_EQ(stored->address, "https://r.example/upload.php");

  // The first server stops before a second one starts answering with version 1.
  stop_server();
  start(200, R"({"version":1,"server_url":"https://r.example/upload.php"})");
  auto refused = make_report_url();
  load_report_url("app", "1.1.7", refused);
  // A refused configuration leaves the holder's address empty.
  EXPECT_EQ(refused->address, "");
}

}  // namespace
}  // namespace ks::report

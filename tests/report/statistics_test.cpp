/*
 * Tests the statistics side of the report: which page states map to a report type, the JSON body
 * of a report, the endpoint for each business line, and the script that sends the page to a URL.
 * MisbehavingStatisticsServer serves the report route over HTTPS on loopback, records each request
 * body under a mutex and points the statistics host variable at its own authority. Its answers
 * either stream a body without end or stall after two bytes. The test checks that post_state
 * returns well inside its limit and that resident memory does not grow with the body.
 */
#include "report/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "report/report_fixture.hpp"
#include "support/resident_memory.hpp"

namespace ks::report {
namespace {

using testing::ReportTest;

TEST(ReportType, OnlyTheExactStateNamesHaveAType) {
  struct Case {
    std::string state;
    std::optional<std::string_view> type;
  };
  const std::vector<Case> cases = {
      {"Startup", "startup"},    {"Parsing", "parse"},      {"Downloading", "download"},
      {"Installing", "install"}, {"Success", "success"},    {"Error", "error"},
      {"Quit", "quit"},          {"startup", std::nullopt}, {"Complete", std::nullopt},
      {"", std::nullopt},        {"Startup ", std::nullopt}};
  // Matching is exact: a different case, a trailing space, the empty string or an unlisted name
  // gives no type.
  for (const auto& c : cases) EXPECT_EQ(report_type_for_state(c.state), c.type) << c.state;
}

TEST(StatisticsReportJson, KeysInOrderAndDetailOnlyWhenPresent) {
  struct Case {
    StatisticsReport report;
    std::string json;
  };
  // The second case holds the largest 32-bit duration and a detail with quotes, which must come
  // out escaped; the first leaves out detail because it is empty.
  const std::vector<Case> cases = {
      {{"startup", "com.corvane.vadadorer", "", 0, ""},
       R"({"type":"startup","app":"com.corvane.vadadorer","device":"","platform":"win","duration":0})"},
      {{"error", "app", "dev-1", 4294967295u, "disk \"full\""},
       R"({"type":"error","app":"app","device":"dev-1","platform":"win","duration":4294967295,"detail":"disk \"full\""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.report), c.json);
}

class StatisticsEndpoints : public ReportTest {};

TEST_F(StatisticsEndpoints, FourBusinessLinesEachWithAnHttpsHostOfItsOwn) {
  std::vector<std::string> hosts;
  for (const char* business : {"music", "video", "quorvex", "zelt"}) {
    auto endpoint = statistics_endpoint(business);
    ASSERT_TRUE(endpoint.has_value()) << business;
    EXPECT_THAT(*endpoint, ::testing::StartsWith("https://"));
    EXPECT_THAT(*endpoint, ::testing::EndsWith("/statistic/installer/report"));
    hosts.push_back(*endpoint);
  }
  std::sort(hosts.begin(), hosts.end());
  // After sorting, unique returns end only when no two endpoints are equal.
  EXPECT_EQ(std::unique(hosts.begin(), hosts.end()), hosts.end());
  EXPECT_EQ(statistics_endpoint("music"), "https://stats.corvane.com/statistic/installer/report");
  for (const char* unknown : {"Music", "", "musi", "video "}) {
    EXPECT_EQ(statistics_endpoint(unknown), std::nullopt) << unknown;
  }
  set("KESTREL_STATISTICS_HOST", "127.0.0.1:9");
  // The override replaces only the host and keeps https and the path, while unknown names still
  // give nothing.
  EXPECT_EQ(statistics_endpoint("zelt"), "https://127.0.0.1:9/statistic/installer/report");
  EXPECT_EQ(statistics_endpoint("Music"), std::nullopt);
}

// Statistics servers whose answer head comes at once and whose body never ends, or
// never comes. The page waits for the "Success" report before it quits, so the exchange
// must end at the head whatever follows it, and nothing of the body may pile up.
class MisbehavingStatisticsServer : public ReportTest {
 protected:
  using Answer = std::function<void(httplib::Response&, ks::testing::Release&)>;

  void start(const Answer& answer) {
    // serve uses HTTPS by default, so the fixture makes the client trust this server's authority.
    serve([this, answer](httplib::Server& s, ks::testing::Release& stalls) {
      s.Post("/statistic/installer/report",
             [this, answer, &stalls](const httplib::Request& req, httplib::Response& res) {
               {
                 std::lock_guard lock(mutex_);
                 // The body is stored before the answer runs, so it is recorded even when the
                 // answer never finishes.
                 received_.push_back(req.body);
               }
               answer(res, stalls);
             });
    });
    set("KESTREL_STATISTICS_HOST", server_->authority());
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  std::mutex mutex_;
  std::vector<std::string> received_;
};

// 200, then 1 MiB pieces until the client goes; bounded so that the server stops by
// itself even when a client reads on.
void endless_body(httplib::Response& res, ks::testing::Release&) {
  res.set_chunked_content_provider(
      "application/octet-stream",
      [sent = std::make_shared<std::uint64_t>(0)](size_t, httplib::DataSink& sink) {
        constexpr std::uint64_t kBound = 1ull << 30;
        static const std::string piece(1024 * 1024, 'z');
        // After 1 GiB the stream ends by itself; until then a failed write, which happens once the
        // client goes, ends it.
        if (*sent >= kBound) {
          sink.done();
          return true;
        }
        *sent += piece.size();
        return sink.write(piece.data(), piece.size());
      });
}

// "Content-Length: 1000", two bytes, then silence until the test is over.
void stalled_body(httplib::Response& res, ks::testing::Release& stalls) {
  // Only two of the 1000 declared bytes are written; returning false after the stall ends the
  // provider once the server stops.
  res.set_content_provider(1000, "application/json",
                           [&stalls](size_t, size_t, httplib::DataSink& sink) {
                             sink.write("{}", 2);
                             stalls.wait();
                             return false;
                           });
}

TEST_F(MisbehavingStatisticsServer, TheExchangeEndsAtTheHeadAndKeepsNoBody) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const std::vector<Case> cases = {{"endless body", endless_body}, {"stalled body", stalled_body}};
  // Far beyond what a prompt answer takes, so that only waiting for the body reaches it.
  constexpr auto kLimit = std::chrono::seconds(20);
  // Resident memory may grow by at most 100 MiB, well under the 1 GiB the endless body can send.
  constexpr std::uint64_t kMostGrowth = 100ull << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.answer);
    const std::uint64_t before = ks::testing::resident_bytes();
    ks::testing::reset_peak_resident();
    const auto started = std::chrono::steady_clock::now();
    post_state({"success", "app", "dev", 7, ""}, "music", kLimit);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::uint64_t peak = ks::testing::peak_resident_bytes();

    // Finishing under half the limit, ten seconds, shows the call did not wait for the body to
    // end.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
              std::chrono::milliseconds(kLimit / 2).count());
    // When the peak is not above the starting point the growth counts as zero, avoiding unsigned
    // wrap-around.
    EXPECT_LT(peak > before ? peak - before : 0, kMostGrowth)
        << "resident " << before << ", at most " << peak << " bytes";
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0],
              R"({"type":"success","app":"app","device":"dev","platform":"win","duration":7})");
    // Stopping the server first means no handler can still be writing received_ when it is cleared
    // without the lock.
    stop_server();
    received_.clear();
  }
}

TEST(TracerScript, UrlTravelsAsAJsonStringLiteral) {
  for (const std::string url :
       {"https://t.example/p?state=Startup&nocache=1", "https://t.example/it's", "https://t/\"q\"",
        "https://t/back\\slash", "https://t/line\nbreak</script>", "https://t/ünï"}) {
    std::string script = location_replace_script(url);
    const std::string prefix = "window.location.replace(";
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(")")) << script;
    // Strips the call and its closing parenthesis, leaving only the argument.
    std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 1);
    ASSERT_TRUE(literal.starts_with("\"")) << literal;
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), url);
    // The newline has to travel escaped, so the script holds no raw line break.
    EXPECT_EQ(literal.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace ks::report

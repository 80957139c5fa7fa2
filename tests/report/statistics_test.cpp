#include "report/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "report/report_fixture.hpp"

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
  for (const auto& c : cases) EXPECT_EQ(report_type_for_state(c.state), c.type) << c.state;
}

TEST(StatisticsReportJson, KeysInOrderAndDetailOnlyWhenPresent) {
  struct Case {
    StatisticsReport report;
    std::string json;
  };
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
  EXPECT_EQ(std::unique(hosts.begin(), hosts.end()), hosts.end());
  EXPECT_EQ(statistics_endpoint("music"), "https://stats.corvane.com/statistic/installer/report");
  for (const char* unknown : {"Music", "", "musi", "video "}) {
    EXPECT_EQ(statistics_endpoint(unknown), std::nullopt) << unknown;
  }
  set("KESTREL_STATISTICS_HOST", "127.0.0.1:9");
  EXPECT_EQ(statistics_endpoint("zelt"), "https://127.0.0.1:9/statistic/installer/report");
  EXPECT_EQ(statistics_endpoint("Music"), std::nullopt);
}

TEST(TracerScript, UrlTravelsAsAJsonStringLiteral) {
  for (const std::string url :
       {"https://t.example/p?state=Startup&nocache=1", "https://t.example/it's", "https://t/\"q\"",
        "https://t/back\\slash", "https://t/line\nbreak</script>", "https://t/ünï"}) {
    std::string script = location_replace_script(url);
    const std::string prefix = "window.location.replace(";
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(")")) << script;
    std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 1);
    ASSERT_TRUE(literal.starts_with("\"")) << literal;
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), url);
    EXPECT_EQ(literal.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace ks::report

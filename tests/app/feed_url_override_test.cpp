#include "app/feed_url_override.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/process_args.hpp"
#include "runtime/log.hpp"
#include "support/captured_log.hpp"
#include "support/scoped_env.hpp"

namespace ks::app {
namespace {

// Each case sets FEED_URL and the command line; the machine's values come back afterwards.
class FeedUrlOverride : public ::testing::Test {
 protected:
  void SetUp() override { saved_args_ = process_args(); }
  void TearDown() override { set_process_args(saved_args_); }

 private:
  std::vector<std::string> saved_args_;
};

TEST_F(FeedUrlOverride, EnvironmentThenFirstOptionWithTheSlashRule) {
  struct Case {
    std::optional<std::string> env;
    std::vector<std::string> args;
    std::optional<std::string> expected;
    std::vector<std::string> logged;
  };
  const std::string program = "/opt/setup";
  const std::vector<Case> cases = {
      {std::nullopt, {program}, std::nullopt, {}},
      {"https://cdn.example/win/",
       {program},
       "https://cdn.example/win/latest.yml",
       {"get feed url from env: https://cdn.example/win/"}},
      {"https://cdn.example/feed.yml",
       {program},
       "https://cdn.example/feed.yml",
       {"get feed url from env: https://cdn.example/feed.yml"}},
      {"", {program}, std::nullopt, {"get feed url from env: "}},
      {"https://env.example/",
       {program, "--feed-url", ""},
       std::nullopt,
       {"get feed url from env: https://env.example/"}},
      {"https://env.example/",
       {program, "--feed-url", "https://arg.example/x.yml"},
       "https://arg.example/x.yml",
       {"get feed url from env: https://env.example/"}},
      {std::nullopt,
       {program, "--feed-url", "https://first/", "--feed-url", "https://second/"},
       "https://first/latest.yml",
       {}},
      {std::nullopt, {program, "--feed-url"}, std::nullopt, {}},
      {"https://kept.example/a.yml",
       {program, "--feed-url"},
       "https://kept.example/a.yml",
       {"get feed url from env: https://kept.example/a.yml"}},
      {std::nullopt, {program, "--feed-url", "--debug"}, "--debug", {}},
      {std::nullopt, {program, "--FEED-URL", "https://x/"}, std::nullopt, {}},
      {std::nullopt, {program, "--feed-url", "C:\\feeds\\"}, "C:\\feeds\\", {}},
      {"\xff\xfe", {program}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    ks::testing::ScopedEnv feed_url("FEED_URL", c.env);
    set_process_args(c.args);
    ks::testing::CapturedLog log({.target = log::kMain});
    EXPECT_EQ(feed_url_override(), c.expected)
        << c.env.value_or("<unset>") << " / " << c.args.size();
    EXPECT_EQ(log.messages(), c.logged);
  }
}

}  // namespace
}  // namespace ks::app

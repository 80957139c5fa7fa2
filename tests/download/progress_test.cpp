#include "download/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "support/recording_shell.hpp"

namespace ks::download {
namespace {

TEST(ProgressPercent, QuotientFirstThenTimesHundred) {
  EXPECT_EQ(progress_percent(29, 100), 28.999999999999996);
  EXPECT_EQ(progress_percent(1, 3), 33.33333333333333);
  EXPECT_EQ(progress_percent(100, 100), 100.0);
  EXPECT_EQ(progress_percent(0, 7), 0.0);
  EXPECT_TRUE(std::isnan(progress_percent(0, 0)));
}

TEST(ProgressTally, KeepsLatestCountPerRoleAndCapsAtTotal) {
  struct Step {
    const char* role;
    std::uint64_t bytes;
    std::uint64_t sum;
  };
  const std::vector<Step> steps = {
      {"app", 100, 100},
      {"lib", 50, 150},
      {"app", 300, 350},
      // a retry starts again from zero: the sum goes down
      {"app", 10, 60},
      // more than the total is capped
      {"lib", 5'000, 1'000},
      {"lib", std::numeric_limits<std::uint64_t>::max(), 1'000},
      {"app", std::numeric_limits<std::uint64_t>::max(), 1'000},
  };
  ProgressTally tally(1'000);
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.role) + " " + std::to_string(step.bytes));
    EXPECT_EQ(tally.record(step.role, step.bytes), step.sum);
  }
}

struct AggregatorRun {
  std::shared_ptr<testing::RecordingShell> shell = std::make_shared<testing::RecordingShell>();

  std::vector<std::string> run(std::uint64_t total, const std::vector<DownloadProgress>& messages) {
    auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
    auto task =
        runtime::spawn([app = shell::AppHandle(shell), rx = std::move(receiver), total]() mutable {
          aggregate_progress(app, std::move(rx), total);
        });
    for (const auto& message : messages) EXPECT_TRUE(sender.send(message));
    sender.reset();
    EXPECT_TRUE(task.join().has_value());
    return shell->events("install_state_changed");
  }
};

TEST(AggregateProgress, EmitsOneDownloadingEventPerMessage) {
  AggregatorRun run;
  const auto events = run.run(100, {{"a", 29}, {"b", 71}, {"a", 0}, {"b", 500}});
  const std::vector<std::string> expected = {
      R"({"state":"Downloading","role":null,"progress":28.999999999999996,"total_bytes":100})",
      R"({"state":"Downloading","role":null,"progress":100.0,"total_bytes":100})",
      R"({"state":"Downloading","role":null,"progress":71.0,"total_bytes":100})",
      R"({"state":"Downloading","role":null,"progress":100.0,"total_bytes":100})",
  };
  EXPECT_EQ(events, expected);
}

TEST(AggregateProgress, ZeroTotalSendsNullProgress) {
  AggregatorRun run;
  const auto events = run.run(0, {{"a", 5}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})");
}

TEST(AggregateProgress, NoMessageNoEventAndEndsWithTheLastSender) {
  AggregatorRun run;
  EXPECT_TRUE(run.run(10, {}).empty());
}

TEST(AggregateProgress, FailedEmitsDoNotStopIt) {
  AggregatorRun run;
  run.shell->fail_from_now();
  EXPECT_TRUE(run.run(10, {{"a", 1}, {"a", 2}}).empty());
  run.shell->fail_from_now(false);
  EXPECT_EQ(run.run(10, {{"a", 5}}).size(), 1u);
}

}  // namespace
}  // namespace ks::download

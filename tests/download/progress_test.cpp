#include "download/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/download.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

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

// Parts report what they wrote under the stream of the file's content it belongs to; a
// stream that takes the file whole writes it again from its first byte.
TEST(TransferCount, CountsTheLatestStreamOnly) {
  struct Step {
    WrittenBytes written;
    std::optional<std::uint64_t> count;
  };
  const std::vector<Step> steps = {
      {{0, 100}, 100},
      {{0, 50}, 150},
      // a part takes the file whole: its count starts from zero
      {{1, 30}, 30},
      // what the stopped parts wrote before is void, however late it is reported
      {{0, 500}, std::nullopt},
      {{1, 20}, 50},
      // the stream begins again
      {{2, 5}, 5},
      {{1, 20}, std::nullopt},
  };
  TransferCount count;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.written.stream) + " " + std::to_string(step.written.bytes));
    EXPECT_EQ(count.add(step.written), step.count);
  }
}

struct Report {
  double percent;
  std::uint64_t total;
};

struct AggregatorRun {
  std::vector<Report> run(std::uint64_t total, const std::vector<DownloadProgress>& messages) {
    std::vector<Report> reports;
    auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
    auto task = runtime::spawn([&reports, rx = std::move(receiver), total]() mutable {
      aggregate_progress(std::move(rx), total, [&reports](double percent, std::uint64_t bytes) {
        reports.push_back({percent, bytes});
      });
    });
    for (const auto& message : messages) EXPECT_TRUE(sender.send(message));
    sender = {};
    EXPECT_TRUE(task.join().has_value());
    return reports;
  }
};

TEST(AggregateProgress, ReportsOnceForEveryMessage) {
  AggregatorRun run;
  const auto reports = run.run(100, {{"a", 29}, {"b", 71}, {"a", 0}, {"b", 500}});
  const std::vector<double> expected = {28.999999999999996, 100.0, 71.0, 100.0};
  ASSERT_EQ(reports.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reports[i].percent, expected[i]) << i;
    EXPECT_EQ(reports[i].total, 100u) << i;
  }
}

TEST(AggregateProgress, ZeroTotalReportsNaN) {
  AggregatorRun run;
  const auto reports = run.run(0, {{"a", 5}});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::isnan(reports[0].percent));
  EXPECT_EQ(reports[0].total, 0u);
}

TEST(AggregateProgress, NoMessageNoReportAndEndsWithTheLastSender) {
  AggregatorRun run;
  EXPECT_TRUE(run.run(10, {}).empty());
}

}  // namespace
}  // namespace ks::download

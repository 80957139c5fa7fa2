#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "support/wait_until.hpp"

namespace ks::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Task, JoinTellsNormalEndFromAbnormalEnd) {
  auto ok = spawn([] { return 41 + 1; });
  auto bad = spawn([]() -> int { throw std::runtime_error("disk on fire"); });
  auto done = spawn([] {});
  EXPECT_EQ(ok.join().value(), 42);
  auto failure = bad.join();
  ASSERT_FALSE(failure);
  EXPECT_NE(failure.error().message.find("disk on fire"), std::string::npos);
  EXPECT_TRUE(done.join().has_value());
}

TEST(Task, JoinAllKeepsOrderOfHandles) {
  std::vector<TaskHandle<int>> handles;
  for (int i = 0; i < 5; ++i) {
    handles.push_back(spawn([i] {
      sleep_for(std::chrono::milliseconds(10 * (5 - i)));
      return i;
    }));
  }
  auto values = join_all(handles);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Task, JoinAllStopsAtFirstAbnormalEndWithoutWaitingForOthers) {
  // Ends the slow task; should the test stop early, the promise breaks and ends it too.
  std::promise<void> release;
  std::vector<TaskHandle<int>> handles;
  handles.push_back(spawn([released = release.get_future().share()] {
    released.wait_for(ks::testing::kStateBound);
    return 1;
  }));
  handles.push_back(spawn([]() -> int {
    sleep_for(20ms);
    throw std::runtime_error("part failed");
  }));
  auto start = std::chrono::steady_clock::now();
  auto outcome = join_all(handles);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().message.find("part failed"), std::string::npos);
  EXPECT_FALSE(handles[0].finished()) << "the slow task must still be running";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  release.set_value();
  EXPECT_EQ(handles[0].join().value(), 1);
}

}  // namespace
}  // namespace ks::runtime

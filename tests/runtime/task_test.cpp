#include "runtime/task.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/blocked_thread.hpp"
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

// join_all sleeps until the end of a task wakes it; no timer ends its wait. Each case lets
// the last tasks end only once join_all sleeps, so it returns only if their ends woke it.
TEST(Task, JoinAllIsWokenByTheEndOfTheTasksItWaitsFor) {
  struct Case {
    const char* name;
    int ended_before;  // tasks that end before join_all is called
    int ended_after;   // tasks that end while it sleeps
    bool last_fails;
  };
  const Case cases[] = {
      {"every task ends while join_all sleeps", 0, 3, false},
      {"two ended before, the last ends while join_all sleeps", 2, 1, false},
      {"the last task fails while join_all sleeps", 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TaskHandle<int>> handles;
    for (int i = 0; i < c.ended_before; ++i) handles.push_back(spawn([i] { return i; }));
    for (auto& handle : handles) ASSERT_TRUE(handle.join());
    // Ends the waiting tasks; should the test stop early, the promise breaks and ends them.
    std::promise<void> release;
    auto released = release.get_future().share();
    for (int i = c.ended_before; i < c.ended_before + c.ended_after; ++i) {
      handles.push_back(spawn([released, i, fails = c.last_fails]() -> int {
        released.wait_for(ks::testing::kStateBound);
        if (fails) throw std::runtime_error("the last part failed");
        return i;
      }));
    }
    std::atomic<pid_t> waiter{0};
    std::optional<std::expected<std::vector<int>, TaskFailure>> outcome;
    auto joined = std::async(std::launch::async, [&] {
      waiter = ks::testing::current_thread_id();
      outcome = join_all(handles);
    });
    ASSERT_TRUE(ks::testing::wait_until([&] { return waiter.load() != 0; }));
    ASSERT_TRUE(ks::testing::wait_until_sleeping_in(waiter.load(), SYS_futex));
    release.set_value();
    ks::testing::get_within(joined, "join_all after its tasks ended");
    ASSERT_TRUE(outcome);
    if (c.last_fails) {
      ASSERT_FALSE(*outcome);
      EXPECT_EQ(outcome->error().message, "task panicked: the last part failed");
    } else {
      ASSERT_TRUE(*outcome);
      std::vector<int> expected;
      for (int i = 0; i < c.ended_before + c.ended_after; ++i) expected.push_back(i);
      EXPECT_EQ(**outcome, expected);
    }
  }
}

}  // namespace
}  // namespace ks::runtime

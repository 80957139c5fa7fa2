#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/blocked_thread.hpp"
#include "support/wait_until.hpp"

namespace ks::runtime {
namespace {

using ks::testing::current_thread_id;
using ks::testing::get_within;
using ks::testing::wait_until;
using ks::testing::wait_until_sleeping_in;

TEST(Channel, ReceiverSeesEndOnlyAfterLastSenderIsGone) {
  auto [tx, rx] = make_channel<int>(4);
  auto copy = tx;
  ASSERT_TRUE(tx.send(1));
  tx = {};
  ASSERT_TRUE(copy.send(2));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  // The last sender sends only once the receiver waits on the empty queue, so the wait
  // itself has to end with the value.
  std::atomic<pid_t> receiver{0};
  auto later = std::async(std::launch::async, [&, s = std::move(copy)]() mutable {
    const bool waits =
        wait_until([&] { return receiver != 0; }) && wait_until_sleeping_in(receiver, SYS_futex);
    return waits && s.send(3).has_value();
  });
  auto received = std::async(std::launch::async, [&] {
    receiver = current_thread_id();
    return rx.recv();
  });
  EXPECT_EQ(get_within(received, "the receive"), 3);
  EXPECT_TRUE(get_within(later, "the late send")) << "the receiver did not wait";
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = make_channel<int>(1);
  rx.close();
  auto sent = tx.send(7);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "channel closed");
}

TEST(Channel, FullChannelMakesSenderWaitUntilRoomOrClose) {
  auto [tx, rx] = make_channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  // A sender on a full channel that sleeps in its wait has been held back: it has not
  // returned, and nothing the test does can end its wait but room or a close.
  std::atomic<pid_t> third_sender{0};
  auto third = std::async(std::launch::async, [&, s = tx] {
    third_sender = current_thread_id();
    return s.send(3).has_value();
  });
  EXPECT_TRUE(wait_until([&] { return third_sender != 0; }));
  EXPECT_TRUE(wait_until_sleeping_in(third_sender, SYS_futex))
      << "a full channel must hold the sender back";
  EXPECT_NE(third.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_TRUE(get_within(third, "the third send"));

  // The queue holds 2 and 3 now: the next sender waits until the receiver goes away.
  std::atomic<pid_t> blocked_sender{0};
  auto blocked = std::async(std::launch::async, [&, s = tx] {
    blocked_sender = current_thread_id();
    return s.send(5).has_value();
  });
  EXPECT_TRUE(wait_until([&] { return blocked_sender != 0; }));
  EXPECT_TRUE(wait_until_sleeping_in(blocked_sender, SYS_futex));
  rx.close();
  EXPECT_FALSE(get_within(blocked, "the blocked send"));
}

}  // namespace
}  // namespace ks::runtime

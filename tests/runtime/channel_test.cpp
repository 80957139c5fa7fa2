#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ks::runtime {
namespace {

TEST(Channel, ReceiverSeesEndOnlyAfterLastSenderIsGone) {
  auto [tx, rx] = make_channel<int>(4);
  auto copy = tx;
  ASSERT_TRUE(tx.send(1));
  tx.reset();
  ASSERT_TRUE(copy.send(2));
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  std::thread later([s = std::move(copy)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(s.send(3));
  });
  EXPECT_EQ(rx.recv(), 3);
  later.join();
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
  std::atomic<bool> third_sent{false};
  std::thread sender([&, s = tx] {
    ASSERT_TRUE(s.send(3));
    third_sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third_sent.load()) << "a full channel must hold the sender back";
  EXPECT_EQ(rx.recv(), 1);
  sender.join();
  EXPECT_TRUE(third_sent.load());

  // The queue holds 2 and 3 now: the next sender blocks until the receiver goes away.
  std::thread blocked([s = tx] { EXPECT_FALSE(s.send(5)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  rx.close();
  blocked.join();
}

}  // namespace
}  // namespace ks::runtime

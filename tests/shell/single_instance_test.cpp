#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ks::shell {
namespace {

TEST(Handover, EncodingAndSplitting) {
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
    std::string text;
    Handover read_back;
  };
  const Case cases[] = {
      {"/tmp",
       {"/bin/setup", "--debug", "a|b"},
       std::string("/tmp|/bin/setup|--debug|a|b\0", 28),
       {"/tmp", {"/bin/setup", "--debug", "a", "b"}}},
      {"", {"/bin/setup"}, std::string("|/bin/setup\0", 12), {"", {"/bin/setup"}}},
      {"/w", {"/p", ""}, std::string("/w|/p|\0", 7), {"/w", {"/p", ""}}},
  };
  for (const auto& c : cases) {
    std::string text = encode_handover(c.cwd, c.args);
    EXPECT_EQ(text, c.text);
    Handover back = decode_handover(std::string_view(text).substr(0, text.size() - 1));
    EXPECT_EQ(back.cwd, c.read_back.cwd);
    EXPECT_EQ(back.args, c.read_back.args);
  }
}

TEST(Handover, SecondInstanceLineQuotesOnlyTheArguments) {
  Handover h{R"(C:\Temp)", {R"(C:\Temp\setup.exe)", "--debug", R"(say "hi")"}};
  EXPECT_EQ(second_instance_line("Corvane Lumora Vadadorer Installer", h),
            "Corvane Lumora Vadadorer Installer, [\"C:\\\\Temp\\\\setup.exe\", \"--debug\", "
            "\"say \\\"hi\\\"\"], C:\\Temp\n");
  EXPECT_EQ(second_instance_line("P", {"/w", {}}), "P, [], /w\n");
}

// Both claims go through the real socket; only the process is shared.
TEST(InstanceGuard, SecondClaimHandsOverToTheFirst) {
  const std::string key = "ks-test-guard-" + std::to_string(::getpid());
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Handover> received;
  auto first = claim_single_instance(key, encode_handover("/first", {"x"}), [&](Handover h) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(h));
    arrived.notify_all();
  });
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));

  for (int i = 0; i < 2; ++i) {
    auto second = claim_single_instance(key, encode_handover("/second", {"/p", "--debug", "a|b"}),
                                        [](Handover) { FAIL() << "the second never listens"; });
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(
      arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() == 2; }));
  EXPECT_EQ(received[0].cwd, "/second");
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/p", "--debug", "a", "b"}));
  lock.unlock();

  // Once the first instance is gone, its name is free again.
  first->emplace<HandedOver>();
  auto third = claim_single_instance(key, encode_handover("/third", {}), [](Handover) {});
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*third));
}

}  // namespace
}  // namespace ks::shell

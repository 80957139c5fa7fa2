#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "support/unprivileged.hpp"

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

// Collects hand-overs from the guard's thread.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Handover> handovers;

  InstanceGuard::OnHandover callback() {
    return [this](Handover h) {
      std::lock_guard lock(mutex);
      handovers.push_back(std::move(h));
      arrived.notify_all();
    };
  }
  // Waits up to `limit` for `count` hand-overs and answers how many there are.
  std::size_t wait_for(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, limit, [&] { return handovers.size() >= count; });
    return handovers.size();
  }
};

sockaddr_un abstract(const std::string& name, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
}

// Connects to an abstract name and sends a hand-over text, as a second start would.
// Answers whether the connection was made: a holder that refuses the peer may hang up
// before the text is out.
bool send_to(const std::string& name, const std::string& text) {
  socklen_t length = 0;
  const sockaddr_un addr = abstract(name, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
  if (connected) (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  ::close(fd);
  return connected;
}

// Two real accounts: the tests run as root and fork a child that becomes "nobody".
class InstanceGuardAcrossUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  }
  const std::string key_ = "ks-test-users-" + std::to_string(::getpid());
};

TEST_F(InstanceGuardAcrossUsers, EachUserHasAGuardOfItsOwn) {
  Received received;
  auto mine = claim_single_instance(key_, encode_handover("/root", {}), received.callback());
  ASSERT_TRUE(mine && std::holds_alternative<std::unique_ptr<InstanceGuard>>(*mine));
  EXPECT_NE(instance_name(key_).find(key_), std::string::npos);

  // The other user's start becomes that user's instance instead of handing its
  // working folder and arguments to this one.
  auto other_became_instance = ks::testing::run_unprivileged([this] {
    auto claim =
        claim_single_instance(key_, encode_handover("/other", {"--source", "s"}), [](Handover) {});
    return claim && std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim);
  });
  EXPECT_EQ(other_became_instance, true);

  // A peer of another user that connects to this user's name is not heard either, while
  // a peer of this user is.
  const std::string name = instance_name(key_);
  auto other_connected = ks::testing::run_unprivileged([&] {
    return send_to(name, encode_handover("/other", {"--source", "s"}));
  });
  EXPECT_EQ(other_connected, true);
  ASSERT_TRUE(send_to(name, encode_handover("/mine", {"p"})));
  ASSERT_EQ(received.wait_for(1, std::chrono::seconds(10)), 1u);
  EXPECT_EQ(received.wait_for(2, std::chrono::milliseconds(300)), 1u);
  EXPECT_EQ(received.handovers[0].cwd, "/mine");
}

// Another user who binds this user's name first neither blocks this start nor reads its
// arguments: the start runs unguarded.
TEST_F(InstanceGuardAcrossUsers, ASquatterOfTheNameGetsNothing) {
  const std::string name = instance_name(key_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
    socklen_t length = 0;
    const sockaddr_un addr = abstract(name, length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 4) != 0) {
      std::_Exit(4);
    }
    (void)!::write(ready[1], "r", 1);
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 10'000) != 1) std::_Exit(5);
    const int peer = ::accept(fd, nullptr, nullptr);
    timeval timeout{5, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char byte = 0;
    std::_Exit(::read(peer, &byte, 1) == 0 ? 0 : 1);  // 0: closed without a byte
  }
  ::close(ready[1]);
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);

  auto claim =
      claim_single_instance(key_, encode_handover("/secret", {"--source", "s"}), [](Handover) {});
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  EXPECT_TRUE(std::holds_alternative<Unguarded>(*claim));
  int status = 0;
  ASSERT_EQ(::waitpid(squatter, &status, 0), squatter);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the squatter read the hand-over";
}

}  // namespace
}  // namespace ks::shell

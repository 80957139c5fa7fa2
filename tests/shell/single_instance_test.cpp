#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/captured_log.hpp"
#include "support/child_role.hpp"
#include "support/resident_memory.hpp"
#include "support/role_child.hpp"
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

// A hand-over shown short enough to compare: long arguments by their size and first bytes.
std::string summary(const Handover& h) {
  std::string text = h.cwd;
  for (const auto& arg : h.args) {
    text += '|';
    text += arg.size() <= 32 ? arg : fmt::format("{}...({} bytes)", arg.substr(0, 8), arg.size());
  }
  return text;
}

std::vector<std::string> summaries(Received& received) {
  std::lock_guard lock(received.mutex);
  std::vector<std::string> out;
  for (const auto& h : received.handovers) out.push_back(summary(h));
  return out;
}

std::string unique_key(std::string_view what) {
  static std::atomic<int> count{0};
  return fmt::format("ks-test-{}-{}-{}", what, ::getpid(), count++);
}

// This process as the running instance of `key`; nothing when the name was taken.
std::unique_ptr<InstanceGuard> first_instance(const std::string& key, Received& received,
                                              HandoverPatience patience = {}) {
  auto claim =
      claim_single_instance(key, encode_handover("/first", {}), received.callback(), patience);
  if (!claim || !std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim)) return nullptr;
  return std::move(std::get<std::unique_ptr<InstanceGuard>>(*claim));
}

// A second start of `key`, as the program makes it.
Result<InstanceClaim> second_start(const std::string& key, const std::string& message,
                                   HandoverPatience patience = {}) {
  return claim_single_instance(
      key, message, [](Handover) { ADD_FAILURE() << "a second start never listens"; }, patience);
}

// The text of a hand-over whose part before the NUL byte is `length` bytes long.
Handover handover_of_length(std::size_t length) {
  return {"/w", {"/p", std::string(length - std::string_view("/w|/p|").size(), 'x')}};
}

// A running instance of a fresh key that a test hands over to, one case after another,
// with what it should have taken so far and the warnings it should have written.
struct WatchedInstance {
  explicit WatchedInstance(std::string_view what)
      : key(unique_key(what)), guard(first_instance(key, received)) {}

  // Hands over a usual marker behind whatever the case sent and waits for it: the guard
  // serves one peer after the other, so by then the case's hand-over has been taken or
  // dropped. Then compares all that was taken and written so far.
  void settle(const std::string& name) {
    auto marker = second_start(key, encode_handover("/marker", {name}));
    ASSERT_TRUE(marker && std::holds_alternative<HandedOver>(*marker));
    taken.push_back("/marker|" + name);
    ASSERT_GE(received.wait_for(taken.size(), std::chrono::seconds(10)), taken.size());
    EXPECT_EQ(summaries(received), taken);
    EXPECT_EQ(log.messages_starting_with("dropped"), warnings);
  }

  std::string key;
  ks::testing::CapturedLog log;
  Received received;
  std::unique_ptr<InstanceGuard> guard;
  std::vector<std::string> taken;     // summaries, in order
  std::vector<std::string> warnings;  // about the hand-overs dropped, in order
};

// Whatever the size of its hand-over, a second start hands over and ends. The guard takes
// one up to the bound as it is; it reads a longer one to its NUL byte, keeping no more than
// the bound in memory, and drops it with a warning, printing nothing for it.
TEST(InstanceGuard, TakesAHandOverUpToTheBoundAndDropsALongerOne) {
  WatchedInstance first("sizes");
  ASSERT_TRUE(first.guard);

  std::vector<std::string> twenty_args{"/p"};
  for (char letter = 'A'; letter < 'A' + 20; ++letter) twenty_args.emplace_back(100'000, letter);
  const Handover two_megabytes{"/w", twenty_args};
  const std::size_t two_megabytes_length = encode_handover("/w", twenty_args).size() - 1;
  constexpr std::size_t kHuge = 16 << 20;
  struct Case {
    std::string name;
    Handover sent;
    std::optional<std::string> warning;  // nothing: taken as it is
  };
  const Case cases[] = {
      {"usual", {"/second", {"/p", "--debug", "a|b"}}, std::nullopt},
      {"just under the bound", handover_of_length(kMaxHandoverBytes - 1), std::nullopt},
      {"at the bound", handover_of_length(kMaxHandoverBytes), std::nullopt},
      {"one byte over", handover_of_length(kMaxHandoverBytes + 1),
       "dropped a hand-over of 1048577 bytes, more than the 1048576 one may hold"},
      {"2 MB of arguments", two_megabytes,
       fmt::format("dropped a hand-over of {} bytes, more than the 1048576 one may hold",
                   two_megabytes_length)},
      {"16 MiB", handover_of_length(kHuge),
       fmt::format("dropped a hand-over of {} bytes, more than the 1048576 one may hold", kHuge)},
  };
  // The guard keeps a few copies of the bound's worth at most (read, decoded, passed on),
  // nowhere near the 16 MiB it reads of the largest.
  constexpr std::size_t kMostGrowth = 8 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = encode_handover(c.sent.cwd, c.sent.args);
    ks::testing::reset_peak_resident();
    const auto resident_before = ks::testing::resident_bytes();
    auto second = second_start(first.key, text);
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    if (c.warning) {
      first.warnings.push_back(*c.warning);
    } else {
      first.taken.push_back(
          summary(decode_handover(std::string_view(text).substr(0, text.size() - 1))));
    }
    ASSERT_NO_FATAL_FAILURE(first.settle(c.name));
    EXPECT_LT(ks::testing::peak_resident_bytes() - resident_before, kMostGrowth);
  }
  // The usual one is printed exactly as before.
  std::lock_guard lock(first.received.mutex);
  EXPECT_EQ(second_instance_line("Corvane Lumora Vadadorer Installer", first.received.handovers[0]),
            "Corvane Lumora Vadadorer Installer, [\"/p\", \"--debug\", \"a\", \"b\"], /second\n");
}

// A hand-over is whole only with its NUL byte. A start whose sending stopped in the middle
// (it was killed, say, after part of its arguments) hangs up before it: what arrived is
// no hand-over and is dropped with a warning, even where it looks like a whole one. A
// hand-over whose NUL byte comes right before the hang-up is taken as usual.
TEST(InstanceGuard, AHandOverWhoseSenderHangsUpBeforeItsNulByteIsDropped) {
  WatchedInstance first("cut");
  ASSERT_TRUE(first.guard);
  const std::string whole = encode_handover("/w", {"/p", "--feed-url", "http://feed.example/"});
  struct Case {
    std::string name;
    std::string sent;
    std::optional<std::string> taken;  // nothing: dropped with a warning
  };
  const Case cases[] = {
      {"cut in an argument", whole.substr(0, 20), std::nullopt},
      {"all but the NUL byte", whole.substr(0, whole.size() - 1), std::nullopt},
      {"nothing at all", "", std::nullopt},
      {"whole", whole, "/w|/p|--feed-url|http://feed.example/"},
      {"whole, then bytes past the NUL", whole + "more", "/w|/p|--feed-url|http://feed.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(send_to(instance_name(first.key), c.sent));
    if (c.taken) {
      first.taken.push_back(*c.taken);
    } else {
      first.warnings.push_back(
          fmt::format("dropped an unfinished hand-over of {} bytes", c.sent.size()));
    }
    ASSERT_NO_FATAL_FAILURE(first.settle(c.name));
  }
}

// A listener of this user's at the instance name that stands in for a running instance
// which fails to take a hand-over.
class FailingHolder {
 public:
  using Behaviour = std::function<void(FailingHolder&)>;

  FailingHolder(const std::string& name, Behaviour behaviour) {
    socklen_t length = 0;
    const sockaddr_un addr = abstract(name, length);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
        ::listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot hold the instance name");
    }
    thread_ = std::thread([this, behaviour = std::move(behaviour)] { behaviour(*this); });
  }
  ~FailingHolder() {
    thread_.join();
    stop_listening();
  }
  FailingHolder(const FailingHolder&) = delete;
  FailingHolder& operator=(const FailingHolder&) = delete;

  // The next connection (within seconds), or -1.
  int accept_next() {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10'000) != 1) return -1;
    return ::accept(listener_, nullptr, nullptr);
  }
  void stop_listening() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

  // Behaviours: each starts to read a hand-over and hangs up. One stays at the name
  // (alive), the other leaves it first (ending).
  static void cut_short(FailingHolder& holder) { read_a_byte_and_hang_up(holder, false); }
  static void end_while_reading(FailingHolder& holder) { read_a_byte_and_hang_up(holder, true); }
  static void never_accept(FailingHolder&) {}

 private:
  static void read_a_byte_and_hang_up(FailingHolder& holder, bool leave_name_first) {
    const int peer = holder.accept_next();
    char byte = 0;
    if (peer >= 0) (void)!::read(peer, &byte, 1);
    if (leave_name_first) holder.stop_listening();
    if (peer >= 0) ::close(peer);
  }

  int listener_ = -1;
  std::thread thread_;
};

// A second start whose hand-over the holder of the name does not take never runs beside
// it: it fails with the reason while the holder keeps the name, and becomes the instance
// when the holder has left the name meanwhile.
TEST(InstanceGuard, AStartWhoseHandOverIsNotTakenNeverRunsBesideTheHolder) {
  struct Case {
    std::string name;
    FailingHolder::Behaviour holder;
    std::optional<std::string> error;  // nothing: this start becomes the instance
  };
  const std::string not_taken = "the running instance did not take the hand-over: ";
  const Case cases[] = {
      {"cut short", FailingHolder::cut_short, not_taken},
      {"never accepted", FailingHolder::never_accept, not_taken + "Connection timed out"},
      {"holder ended", FailingHolder::end_while_reading, std::nullopt},
  };
  // Twice what a socket's buffers hold, so that it cannot be sent before the holder acts.
  const std::string message = encode_handover("/w", {"/p", std::string(4 << 20, 'x')});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = unique_key("holder");
    std::future<Result<InstanceClaim>> claim;
    FailingHolder holder(instance_name(key), c.holder);  // gone first: unblocks the claim
    claim = std::async(std::launch::async, [&] {
      return second_start(key, message, {.sending = std::chrono::milliseconds(500)});
    });
    ASSERT_EQ(claim.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = claim.get();
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_THAT(result.error().message(), ::testing::StartsWith(*c.error));
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*result));
    }
  }
}

// A peer of this user's connected to the instance name, as a faulty or hostile program.
struct Peer {
  int fd = -1;
  std::uint64_t sent = 0;
  bool cut_off = false;  // the guard hung up on it within the test's limit

  explicit Peer(const std::string& name) {
    socklen_t length = 0;
    const sockaddr_un addr = abstract(name, length);
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
      throw std::runtime_error("cannot connect to the instance name");
    }
  }
  ~Peer() { ::close(fd); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sends `chunk` again and again, `pause` apart, without a NUL byte, until the guard
  // hangs up or `limit` has passed.
  void send_until_cut(std::string_view chunk, std::chrono::milliseconds pause,
                      std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n < 0) {
        cut_off = true;
        return;
      }
      sent += static_cast<std::uint64_t>(n);
      std::this_thread::sleep_for(pause);
    }
  }
  // Sends nothing and waits until the guard hangs up or `limit` has passed.
  void stay_silent(std::chrono::seconds limit) {
    pollfd hangup{fd, POLLIN, 0};
    char byte = 0;
    cut_off = ::poll(&hangup, 1, static_cast<int>(limit.count() * 1000)) == 1 &&
              ::read(fd, &byte, 1) == 0;
  }
};

// A peer that sends for ever, one that trickles and one that sends nothing each hold the
// guard only for the reading patience and are dropped with a warning; the next hand-over
// is taken as usual.
TEST(InstanceGuard, APeerThatDoesNotFinishIsCutOffWithinThePatience) {
  constexpr auto kPatience = std::chrono::milliseconds(500);
  constexpr auto kLimit = std::chrono::seconds(10);
  const std::string flood(64 * 1024, 'f');
  struct Case {
    std::string name;
    std::function<void(Peer&)> behave;
  };
  const Case cases[] = {
      {"sends for ever",
       [&](Peer& peer) { peer.send_until_cut(flood, std::chrono::milliseconds(0), kLimit); }},
      {"trickles",
       [&](Peer& peer) { peer.send_until_cut("t", std::chrono::milliseconds(50), kLimit); }},
      {"silent", [&](Peer& peer) { peer.stay_silent(kLimit); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = unique_key("peer");
    ks::testing::CapturedLog log;
    Received received;
    auto first = first_instance(key, received, {.reading = kPatience});
    ASSERT_TRUE(first);

    Peer peer(instance_name(key));
    c.behave(peer);
    EXPECT_TRUE(peer.cut_off) << peer.sent << " bytes sent";

    auto next = second_start(key, encode_handover("/next", {"/p"}));
    ASSERT_TRUE(next && std::holds_alternative<HandedOver>(*next));
    ASSERT_GE(received.wait_for(1, std::chrono::seconds(10)), 1u);
    EXPECT_EQ(summaries(received), std::vector<std::string>{"/next|/p"});
    auto dropped = log.messages_starting_with("dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_THAT(dropped[0],
                ::testing::MatchesRegex("dropped an unfinished hand-over of [0-9]+ bytes"));
  }
}

// Two real accounts: the tests run as root and start a copy of this program as "nobody".

// The other user's start of the same key: answers whether it became that user's instance.
const ks::testing::ChildRole kOtherUsersStart(
    "shell.other-users-start", [](const std::vector<std::string>& inputs) {
      auto claim = claim_single_instance(inputs.at(0), encode_handover("/other", {"--source", "s"}),
                                         [](Handover) {});
      return ks::testing::verdict(claim &&
                                  std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim));
    });

// The other user's peer sending a hand-over to a name: answers whether it connected.
int other_users_peer(const std::vector<std::string>& inputs) {
  return ks::testing::verdict(send_to(inputs.at(0), encode_handover("/other", {"--source", "s"})));
}
const ks::testing::ChildRole kOtherUsersPeer("shell.other-users-peer", other_users_peer);

// What a squatter saw of the start it let connect.
enum SquatterVerdict : int { ClosedWithoutAByte = 0, ReadAByte = 1, NoListener = 4, NoPeer = 5 };

// The other user binds this user's name, tells the test so by a byte on the descriptor
// given, and reads what the one peer it accepts sends.
const ks::testing::ChildRole kSquatter(
    "shell.squatter", [](const std::vector<std::string>& inputs) {
      const std::string& name = inputs.at(0);
      const int ready = std::stoi(inputs.at(1));
      socklen_t length = 0;
      const sockaddr_un addr = abstract(name, length);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
          ::listen(fd, 4) != 0) {
        return NoListener;
      }
      (void)!::write(ready, "r", 1);
      ::close(ready);
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 10'000) != 1) return NoPeer;
      const int peer = ::accept(fd, nullptr, nullptr);
      timeval timeout{5, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      char byte = 0;
      return ::read(peer, &byte, 1) == 0 ? ClosedWithoutAByte : ReadAByte;
    });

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
  EXPECT_EQ(ks::testing::run_unprivileged(kOtherUsersStart, {key_}), true);

  // A peer of another user that connects to this user's name is not heard either, while
  // a peer of this user is. The guard takes its peers one at a time in the order they
  // connected, so once this user's hand-over has arrived, the other user's, which had
  // connected and sent before it, has been judged: it is not heard if it is not first.
  const std::string name = instance_name(key_);
  EXPECT_EQ(ks::testing::run_unprivileged(kOtherUsersPeer, {name}), true);
  ASSERT_TRUE(send_to(name, encode_handover("/mine", {"p"})));
  ASSERT_GE(received.wait_for(1, std::chrono::seconds(10)), 1u);
  EXPECT_EQ(summaries(received), std::vector<std::string>{"/mine|p"});
}

// Another user who binds this user's name first neither blocks this start nor reads its
// arguments: the start runs unguarded.
TEST_F(InstanceGuardAcrossUsers, ASquatterOfTheNameGetsNothing) {
  const std::string name = instance_name(key_);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const int handed[] = {ready[1]};
  ks::testing::RoleChild squatter(kSquatter, {name, std::to_string(ready[1])},
                                  ks::testing::ChildAccount::Nobody, handed);
  ::close(ready[1]);
  pollfd bound{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&bound, 1, 10'000), 1) << "the squatter did not bind the name";
  char signal = 0;
  ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the squatter ended before it bound the name";
  ::close(ready[0]);

  auto claim =
      claim_single_instance(key_, encode_handover("/secret", {"--source", "s"}), [](Handover) {});
  ASSERT_TRUE(claim.has_value()) << claim.error().message();
  EXPECT_TRUE(std::holds_alternative<Unguarded>(*claim));
  EXPECT_EQ(squatter.wait(), ClosedWithoutAByte) << "1: the squatter read the hand-over";
}

}  // namespace
}  // namespace ks::shell

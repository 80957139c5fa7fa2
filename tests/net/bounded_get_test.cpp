#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/proxy_free_fixture.hpp"
#include "support/loopback_server.hpp"

namespace ks::net {
namespace {

using ks::testing::RawServer;
using ks::testing::Release;

constexpr std::uint64_t kLimit = 8;

// What the server sends, and whether it then holds the connection open without a word
// more: an exchange that must end at that point returns at once, one that waits for more
// runs into the client's read time-out and fails.
struct Script {
  std::string text;
  bool then_stalls = false;
};

struct Expected {
  bool transfer_ok;
  long status;
  bool cut;
  // Nothing: a prefix of the bytes sent no longer than the limit, as the pieces that
  // arrived before the one beyond it may have been handed over on their own or with it.
  std::optional<std::string> body;
};

struct Case {
  const char* name;
  Script script;
  BodyOf read;
  Expected expected;
};

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

using BoundedGet = ProxyFreeTest;

BoundedAnswer get_from(const Script& script, BodyOf read) {
  RawServer server([&](int fd, const std::string&, Release& stalls) {
    RawServer::send_text(fd, script.text);
    if (script.then_stalls) stalls.wait();
  });
  auto client = HttpClient::build({.read_timeout = std::chrono::seconds(3)});
  EXPECT_TRUE(client.has_value());
  return client->get_bounded(server.url("/feed"), kLimit, read);
}

TEST_F(BoundedGet, StopsAtTheHeadOrThePieceBeyondTheLimitAndReadsOnlyTheAnswersAsked) {
  const std::vector<Case> cases = {
      {"stated exactly the limit",
       {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345678"},
       BodyOf::AnyStatus,
       {true, 200, false, "12345678"}},
      {"stated one byte over: ends at the head",
       {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", true},
       BodyOf::AnyStatus,
       {true, 200, true, ""}},
      {"streamed exactly the limit",
       {kChunkedHead + "4\r\n1234\r\n4\r\n5678\r\n0\r\n\r\n"},
       BodyOf::AnyStatus,
       {true, 200, false, "12345678"}},
      {"streamed one byte over: ends at the piece beyond",
       {kChunkedHead + "8\r\n12345678\r\n1\r\n9\r\n", true},
       BodyOf::AnyStatus,
       {true, 200, true, std::nullopt}},
      {"a failure's body is read when any answer's is",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing"},
       BodyOf::AnyStatus,
       {true, 404, false, "missing"}},
      {"a failure's body over the limit is cut when any answer's is read",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", true},
       BodyOf::AnyStatus,
       {true, 404, true, ""}},
      {"a failure ends at its head when only a success is read",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\n", true},
       BodyOf::SuccessOnly,
       {true, 404, false, ""}},
      {"a success is read when only a success is",
       {"HTTP/1.1 204 No Content\r\n\r\n"},
       BodyOf::SuccessOnly,
       {true, 204, false, ""}},
      {"a success within the limit is read when only a success is",
       {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n12345678"},
       BodyOf::SuccessOnly,
       {true, 200, false, "12345678"}},
      {"a success over the limit is cut when only a success is read",
       {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", true},
       BodyOf::SuccessOnly,
       {true, 200, true, ""}},
      {"a body that breaks off fails and keeps the head",
       {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n123"},
       BodyOf::AnyStatus,
       {false, 200, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = get_from(c.script, c.read);
    EXPECT_EQ(answer.transfer.has_value(), c.expected.transfer_ok)
        << (answer.transfer ? "" : answer.transfer.error().message());
    ASSERT_TRUE(answer.head.has_value());
    EXPECT_EQ(answer.head->status, c.expected.status);
    EXPECT_EQ(answer.cut, c.expected.cut);
    if (c.expected.body) {
      EXPECT_EQ(answer.body, *c.expected.body);
    } else {
      EXPECT_LE(answer.body.size(), kLimit);
      EXPECT_TRUE(std::string("123456789").starts_with(answer.body)) << answer.body;
    }
  }
}

TEST_F(BoundedGet, NoHeadWithoutAnAnswer) {
  auto client = HttpClient::build({});
  ASSERT_TRUE(client.has_value());
  const auto answer = client->get_bounded(ks::testing::closed_loopback_url("/feed"), kLimit);
  EXPECT_FALSE(answer.transfer.has_value());
  EXPECT_FALSE(answer.head.has_value());
  EXPECT_FALSE(answer.cut);
  EXPECT_EQ(answer.body, "");
}

}  // namespace
}  // namespace ks::net

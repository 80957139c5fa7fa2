#include "net/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ascii.hpp"
#include "net/default_client.hpp"
#include "net/proxy_free_fixture.hpp"
#include "net/whole_answer.hpp"
#include "support/captured_log.hpp"
#include "support/full_backlog.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace ks::net {
namespace {

using ks::testing::LoopbackServer;
using ks::testing::RawServer;
using ks::testing::Release;
using ::testing::HasSubstr;
using ::testing::Not;

using HttpClientTest = ProxyFreeTest;

HttpClient client_with(HttpClientConfig config) {
  auto built = HttpClient::build(std::move(config));
  EXPECT_TRUE(built.has_value()) << built.error().message();
  return *built;
}

// Every head a streamed GET hands over, and the body pieces joined.
struct StreamedAnswer {
  Status status;
  std::vector<long> heads;
  std::string body;
};

StreamedAnswer stream_get(const std::string& address) {
  StreamedAnswer answer;
  answer.status = default_client().get_streamed(
      address, {},
      [&](const ResponseHead& head) {
        answer.heads.push_back(head.status);
        return true;
      },
      [&](std::span<const char> piece) {
        answer.body.append(piece.data(), piece.size());
        return true;
      });
  return answer;
}

// A reply whose body is cut off after `sent` of `promised` bytes.
RawServer::Responder truncated_reply(std::size_t promised, std::size_t sent) {
  return [=](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(promised) +
                                 "\r\n\r\n" + std::string(sent, 'x'));
  };
}

TEST_F(HttpClientTest, StatusAndBodyComeBackForEveryStatus) {
  struct Case {
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {{200, "hello"}, {404, "not here"}, {500, ""}, {204, ""}};
  LoopbackServer server([&](httplib::Server& s) {
    s.Get(R"(/status/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      int status = std::stoi(req.matches[1]);
      res.status = status;
      for (const auto& c : cases) {
        if (c.status == status && !c.body.empty()) res.set_content(c.body, "text/plain");
      }
    });
  });
  auto client = default_client();
  for (const auto& c : cases) {
    auto response = read_whole(client, server.url("/status/" + std::to_string(c.status)));
    ASSERT_TRUE(response.has_value()) << c.status << ": " << response.error().message();
    EXPECT_EQ(response->head.status, c.status);
    EXPECT_EQ(response->body, c.body);
  }
}

TEST_F(HttpClientTest, ResponseHeadersKeepArrivalOrderAndNames) {
  RawServer server([](int fd, const std::string&, Release&) {
    RawServer::send_text(fd,
                         "HTTP/1.1 200 OK\r\nX-Zeta: 1\r\nx-alpha:  two words \r\n"
                         "Content-Length: 3\r\nX-Zeta: 2\r\n\r\nabc");
  });
  auto response = read_whole(default_client(), server.url("/"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  Headers expected = {
      {"X-Zeta", "1"}, {"x-alpha", "two words"}, {"Content-Length", "3"}, {"X-Zeta", "2"}};
  EXPECT_EQ(response->head.headers, expected);
  EXPECT_EQ(response->head.header("X-ALPHA"), "two words");
  EXPECT_EQ(response->head.header("x-zeta"), "1");
  EXPECT_EQ(response->head.header("missing"), std::nullopt);
  EXPECT_EQ(response->head.content_length(), 3u);
}

TEST(ResponseHead, ContentLengthOnlyForPlainDecimal) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {{"0", 0},
                                   {"1048576", 1048576},
                                   {"18446744073709551615", UINT64_MAX},
                                   {"18446744073709551616", std::nullopt},
                                   {"-1", std::nullopt},
                                   {"12abc", std::nullopt},
                                   {"", std::nullopt},
                                   {"+5", std::nullopt},
                                   {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    ResponseHead head;
    if (c.value) head.headers.emplace_back("content-length", *c.value);
    EXPECT_EQ(head.content_length(), c.expected) << c.value.value_or("<none>");
  }
}

// The cases that tell the two readings apart (a sign, a value past one type's range) and
// those both refuse (blanks, other bytes, a second sign, nothing at all).
TEST(ContentLength, PlainAndSignedReadings) {
  struct Case {
    std::string_view value;
    std::optional<std::uint64_t> plain;
    std::optional<std::int64_t> signed_value;
  };
  const std::vector<Case> cases = {
      {"0", 0, 0},
      {"1234", 1234, 1234},
      {"1048576", 1048576, 1048576},
      {"+15", std::nullopt, 15},
      {"+5", std::nullopt, 5},
      {"-3", std::nullopt, -3},
      {"-1", std::nullopt, -1},
      {"-0", std::nullopt, 0},
      {"9223372036854775807", 9223372036854775807u, 9223372036854775807},
      {"9223372036854775808", 9223372036854775808u, std::nullopt},
      {"-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt},
      {" 12", std::nullopt, std::nullopt},
      {"12 ", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"-+1", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1\x7f", std::nullopt, std::nullopt},
      {"\xc2\xb9", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    EXPECT_EQ(plain_decimal_length(c.value), c.plain);
    EXPECT_EQ(signed_decimal_length(c.value), c.signed_value);
  }
}

// Beside the edges of the range: an interim answer, a redirect, a failure, and a status
// no server sends.
TEST(ResponseHead, SucceededOnlyFor200To299) {
  struct Case {
    long status;
    bool succeeded;
  };
  const std::vector<Case> cases = {{0, false},   {100, false}, {199, false}, {200, true},
                                   {204, true},  {206, true},  {299, true},  {300, false},
                                   {304, false}, {404, false}, {500, false}, {-200, false}};
  for (const auto& c : cases) {
    ResponseHead head;
    head.status = c.status;
    EXPECT_EQ(head.succeeded(), c.succeeded) << c.status;
  }
}

TEST_F(HttpClientTest, ExtraHeadersGoOutInOrderAndUserAgentOnlyWhenConfigured) {
  RawServer server([](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  Headers extra = {{"Range", "bytes=0-9"}, {"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}};
  ASSERT_TRUE(read_whole(default_client(), server.url("/d"), extra).has_value());
  ASSERT_TRUE(read_whole(client_with({.user_agent = "Agent/1.0"}), server.url("/d")).has_value());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& plain = requests[0];
  auto range = plain.find("\r\nRange: bytes=0-9\r\n");
  auto b = plain.find("\r\nX-B: 2\r\n");
  auto a = plain.find("\r\nX-A: 1\r\n");
  auto empty = plain.find("\r\nX-Empty:");
  ASSERT_NE(range, std::string::npos) << plain;
  ASSERT_NE(b, std::string::npos) << plain;
  ASSERT_NE(a, std::string::npos) << plain;
  ASSERT_NE(empty, std::string::npos) << plain;
  EXPECT_LT(range, b);
  EXPECT_LT(b, a);
  EXPECT_LT(a, empty);
  EXPECT_THAT(plain, Not(HasSubstr("User-Agent")));
  EXPECT_THAT(requests[1], HasSubstr("\r\nUser-Agent: Agent/1.0\r\n"));
}

TEST_F(HttpClientTest, HeaderValuesThatWouldSplitTheRequestAreRefused) {
  RawServer server([](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  const std::vector<Headers> cases = {{{"X-A", "b\r\nX-Evil: 1"}},
                                      {{"X-A", "b\nX-Evil: 1"}},
                                      {{"X-A\r\nX-Evil", "1"}},
                                      {{"X-A: c", "1"}},
                                      {{"", "1"}}};
  for (const auto& extra : cases) {
    auto response = read_whole(default_client(), server.url("/"), extra);
    EXPECT_FALSE(response.has_value()) << extra[0].first;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, StreamedBodyArrivesAfterTheHeadInPieces) {
  const std::vector<std::string> pieces = {"first-", "second-", "third"};
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Kind", "stream");
      auto next = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider("application/octet-stream",
                                       [&, next](size_t, httplib::DataSink& sink) {
                                         if (*next == pieces.size()) {
                                           sink.done();
                                         } else {
                                           const auto& piece = pieces[(*next)++];
                                           sink.write(piece.data(), piece.size());
                                         }
                                         return true;
                                       });
    });
  });
  std::vector<std::string> events;
  std::string body;
  auto status = default_client().get_streamed(
      server.url("/stream"), {},
      [&](const ResponseHead& head) {
        events.push_back("head " + std::to_string(head.status) + " " +
                         std::string(head.header("X-Kind").value_or("?")));
        return true;
      },
      [&](std::span<const char> piece) {
        if (events.back() != "body") events.push_back("body");
        body.append(piece.data(), piece.size());
        return true;
      });
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_EQ(events, (std::vector<std::string>{"head 200 stream", "body"}));
  EXPECT_EQ(body, "first-second-third");
}

TEST_F(HttpClientTest, HandlersMayStopWithoutAnError) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4 << 20, 'b'), "application/octet-stream");
    });
  });
  auto client = default_client();

  int chunks = 0;
  auto after_head = client.get_streamed(
      server.url("/big"), {}, [](const ResponseHead&) { return false; },
      [&](std::span<const char>) {
        ++chunks;
        return true;
      });
  EXPECT_TRUE(after_head.has_value());
  EXPECT_EQ(chunks, 0);

  std::size_t received = 0;
  auto after_first_piece = client.get_streamed(
      server.url("/big"), {}, [](const ResponseHead&) { return true; },
      [&](std::span<const char> piece) {
        received += piece.size();
        ++chunks;
        return false;
      });
  EXPECT_TRUE(after_first_piece.has_value());
  EXPECT_EQ(chunks, 1);
  EXPECT_LT(received, std::size_t{4 << 20});
}

TEST_F(HttpClientTest, ConnectionDroppedMidBodyIsAnError) {
  RawServer server(truncated_reply(1000, 10));
  std::string seen;
  bool head_seen = false;
  auto status = default_client().get_streamed(
      server.url("/"), {},
      [&](const ResponseHead& head) {
        head_seen = head.status == 200;
        return true;
      },
      [&](std::span<const char> piece) {
        seen.append(piece.data(), piece.size());
        return true;
      });
  EXPECT_FALSE(status.has_value());
  EXPECT_TRUE(head_seen);
  EXPECT_EQ(seen, std::string(10, 'x'));
  EXPECT_FALSE(read_whole(default_client(), server.url("/")).has_value());
}

TEST_F(HttpClientTest, ReadTimeoutEndsAStalledResponse) {
  // One server stalls before its head, the other in the middle of its body; both stay
  // silent far longer than the one-second read time-out.
  RawServer before_head([](int, const std::string&, Release& stalls) { stalls.wait(); });
  RawServer mid_body([](int fd, const std::string&, Release& stalls) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    stalls.wait();
  });
  auto client = client_with({.read_timeout = std::chrono::seconds(1)});
  for (const RawServer* server : {&before_head, &mid_body}) {
    auto response = read_whole(client, server->url("/"));
    ASSERT_FALSE(response.has_value());
    EXPECT_THAT(response.error().message(), HasSubstr("timed out"));
  }
}

// Sends `head_lines` one by one, then `body_pieces` one by one, pausing `pause` before
// each; stops early once the client has gone.
RawServer::Responder trickling_reply(std::vector<std::string> head_lines,
                                     std::vector<std::string> body_pieces,
                                     std::chrono::milliseconds pause) {
  return [=](int fd, const std::string&, Release&) {
    std::vector<std::string> pieces = head_lines;
    pieces.insert(pieces.end(), body_pieces.begin(), body_pieces.end());
    for (const auto& piece : pieces) {
      std::this_thread::sleep_for(pause);
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
    }
  };
}

TEST_F(HttpClientTest, HeadWaitCountsFromTheRequestStartWhileBodyPiecesEachRestartIt) {
  // With a one-second read time-out, header lines every 400 ms keep arriving for about
  // three seconds: each line alone is in time, the whole head is not.
  std::vector<std::string> slow_head = {"HTTP/1.1 200 OK\r\n"};
  for (int i = 0; i < 7; ++i) slow_head.push_back("X-Line-" + std::to_string(i) + ": 1\r\n");
  slow_head.push_back("Content-Length: 2\r\n\r\nok");
  RawServer dribbling_head(trickling_reply(slow_head, {}, std::chrono::milliseconds(400)));

  // The same pace in the body is fine: the wait restarts with every piece.
  RawServer dribbling_body(trickling_reply({"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n"},
                                           {"a", "b", "c", "d", "e", "f", "g", "h"},
                                           std::chrono::milliseconds(400)));

  auto client = client_with({.read_timeout = std::chrono::seconds(1)});
  auto head_late = read_whole(client, dribbling_head.url("/"));
  ASSERT_FALSE(head_late.has_value()) << "accepted a head that took ~3 s";
  EXPECT_THAT(head_late.error().message(), HasSubstr("timed out"));

  auto body_slow = read_whole(client, dribbling_body.url("/"));
  ASSERT_TRUE(body_slow.has_value()) << body_slow.error().message();
  EXPECT_EQ(body_slow->body, "abcdefgh");
}

// A head that comes late but in time leaves the body the whole wait: with a three-second
// read time-out, a head after two seconds and the body two seconds after it is fine.
TEST_F(HttpClientTest, AfterALateHeadTheWaitForTheBodyStartsAnew) {
  RawServer late_head(trickling_reply({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"}, {"late"},
                                      std::chrono::seconds(2)));
  auto client = client_with({.read_timeout = std::chrono::seconds(3)});
  auto response = read_whole(client, late_head.url("/"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->body, "late");
}

// The connect time-out bounds only the connection: a transfer that keeps receiving
// pieces runs on well past it, while a connect that is never answered ends after it.
TEST_F(HttpClientTest, TheConnectTimeoutBoundsOnlyTheConnection) {
  const auto kConnect = std::chrono::seconds(1);
  RawServer dribbling(trickling_reply({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n"},
                                      {"a", "b", "c", "d", "e", "f"},
                                      std::chrono::milliseconds(400)));
  auto received = read_whole(client_with({.connect_timeout = kConnect}), dribbling.url("/"));
  ASSERT_TRUE(received.has_value()) << received.error().message();
  EXPECT_EQ(received->body, "abcdef");

  // The total limit only keeps a broken connect time-out from holding the test.
  const auto kSafetyNet = std::chrono::seconds(20);
  ks::testing::FullBacklogListener silent;
  const auto started = std::chrono::steady_clock::now();
  auto unanswered =
      read_whole(client_with({.connect_timeout = kConnect, .total_timeout = kSafetyNet}),
                 silent.url("/latest.yml"));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  ASSERT_FALSE(unanswered.has_value());
  EXPECT_THAT(unanswered.error().message(), HasSubstr("Timeout was reached"));
  EXPECT_GE(took.count(), 900);
  EXPECT_LT(took.count(), 5000);
}

// The limit on redirects is ten, as before; one more fails.
TEST_F(HttpClientTest, TenRedirectsAreFollowedAndAnEleventhFails) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("arrived", "text/plain");
      } else {
        res.set_redirect("/hop/" + std::to_string(left - 1));
      }
    });
  });
  auto ten = read_whole(default_client(), server.url("/hop/10"));
  ASSERT_TRUE(ten.has_value()) << ten.error().message();
  EXPECT_EQ(ten->body, "arrived");
  auto eleven = read_whole(default_client(), server.url("/hop/11"));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_THAT(eleven.error().message(), HasSubstr("redirects"));
}

// The whole-request limit counts over the chain: three hops of 800 ms each are each
// within a two-second limit, together they are not.
TEST_F(HttpClientTest, TheTotalLimitSpansEveryRedirectHop) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get(R"(/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("arrived", "text/plain");
      } else {
        res.set_redirect("/slow/" + std::to_string(left - 1));
      }
    });
  });
  auto client = client_with({.total_timeout = std::chrono::seconds(2)});
  auto one_hop = read_whole(client, server.url("/slow/0"));
  ASSERT_TRUE(one_hop.has_value()) << one_hop.error().message();
  auto three_hops = read_whole(client, server.url("/slow/2"));
  ASSERT_FALSE(three_hops.has_value());
  EXPECT_THAT(three_hops.error().message(), HasSubstr("timed out"));
}

// The wait for the head counts from the start of the request over every hop of a
// redirect chain, as it does for one answer; once the final head is in, each body piece
// has the whole wait again. With a two-second wait: two hops of 1.1 s are each in time
// and together too late; two of 100 ms are in time; a quick chain followed by a body
// that comes in pieces 800 ms apart, 2.4 s in all, is in time.
TEST_F(HttpClientTest, TheHeadWaitSpansTheWholeRedirectChain) {
  using std::chrono::milliseconds;
  ks::testing::ScriptedServer server;
  auto hop = [&](const std::string& path, milliseconds pause, const std::string& next) {
    server.route(path, [=](const auto&, auto& res, int) {
      std::this_thread::sleep_for(pause);
      res.set_redirect(next);
    });
  };
  auto arrival = [&](const std::string& path, milliseconds pause, int pieces) {
    server.route(path, [=, &server](const auto&, auto& res, int) {
      std::this_thread::sleep_for(pause);
      auto sent = std::make_shared<int>(0);
      res.set_chunked_content_provider("text/plain", [=, &server](size_t, httplib::DataSink& sink) {
        if (*sent == pieces || server.stopping()) {
          sink.done();
          return true;
        }
        if (*sent > 0) std::this_thread::sleep_for(milliseconds(800));
        ++*sent;
        return sink.write("piece;", 6);
      });
    });
  };
  hop("/slow/1", milliseconds(1100), "/slow/2");
  arrival("/slow/2", milliseconds(1100), 1);
  hop("/quick/1", milliseconds(100), "/quick/2");
  arrival("/quick/2", milliseconds(100), 1);
  hop("/then-slow-body/1", milliseconds(0), "/then-slow-body/2");
  arrival("/then-slow-body/2", milliseconds(0), 4);

  struct Case {
    std::string start;
    std::string last_hop;
    std::optional<std::string> body;  // none: the wait for the head runs out
  };
  const std::vector<Case> cases = {
      {"/slow/1", "/slow/2", std::nullopt},
      {"/quick/1", "/quick/2", "piece;"},
      {"/then-slow-body/1", "/then-slow-body/2", "piece;piece;piece;piece;"},
  };
  auto client = client_with({.read_timeout = std::chrono::seconds(2)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    auto response = read_whole(client, server.url(c.start));
    EXPECT_EQ(server.hits(c.last_hop), 1) << "the chain did not reach its last hop";
    const auto outcome = response ? response->body : "error: " + response.error().message();
    EXPECT_EQ(outcome,
              c.body.value_or("error: operation timed out: no data received for 2 seconds"));
  }
}

// Connecting is part of the wait for the head: the connect time-out bounds each connection,
// and a later hop's connect runs on the request's one clock. A first hop that redirects
// after 1.5 s to a host that never accepts leaves 0.5 s of a two-second wait, less than
// the one-second connect time-out, so the wait for the head is what ends the request.
TEST_F(HttpClientTest, ALaterHopsConnectRunsOnTheRequestsOneClock) {
  ks::testing::FullBacklogListener silent;
  ks::testing::ScriptedServer server;
  server.route("/to-silent", [&](const auto&, auto& res, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_redirect(silent.url("/latest.yml"));
  });
  auto response = read_whole(client_with({.connect_timeout = std::chrono::seconds(1),
                                          .read_timeout = std::chrono::seconds(2)}),
                             server.url("/to-silent"));
  EXPECT_EQ(server.hits("/to-silent"), 1);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message(), "operation timed out: no data received for 2 seconds");
}

// An answer over HTTPS is never followed to plain HTTP, whatever the request's method: the
// attempt fails, the plain host hears nothing and the log says why, with no login of the
// address in it. From HTTP to HTTPS and from HTTPS to HTTPS redirects are followed.
TEST_F(HttpClientTest, AnHttpsRequestIsNeverFollowedToPlainHttp) {
  ks::testing::TempDir dir;
  auto certificate = ks::testing::make_loopback_certificate(dir.path());
  ::setenv("KESTREL_CA_FILE", certificate.certificate.c_str(), 1);
  std::string secure_origin;  // set before the first request
  RawServer plain(RawServer::answer_with([&](const std::string& request) -> std::string {
    if (request.starts_with("GET /up ")) {
      return "HTTP/1.1 302 Found\r\nLocation: " + secure_origin +
             "/secure\r\nContent-Length: 0\r\n\r\n";
    }
    return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain";
  }));
  const std::string plain_origin = "http://" + plain.authority();
  LoopbackServer secure(
      [&](httplib::Server& s) {
        s.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
          res.set_redirect(plain.url("/plain"));
        });
        s.Post("/down", [&](const httplib::Request&, httplib::Response& res) {
          res.set_redirect("HTTP://user:s3cret@" + plain.authority() + "/plain", 307);
        });
        s.Get("/across", [](const httplib::Request&, httplib::Response& res) {
          res.set_redirect("/secure", 301);
        });
        s.Get("/secure", [](const httplib::Request&, httplib::Response& res) {
          res.set_content("secure", "text/plain");
        });
      },
      std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(),
                                           certificate.key.c_str()));
  secure_origin = "https://" + secure.authority();

  struct Case {
    std::string name;
    bool post;
    std::string address;
    std::optional<std::string> body;  // none: refused
    std::size_t plain_requests;       // what the plain host received
  };
  const std::vector<Case> cases = {
      {"https to http", false, secure_origin + "/down", std::nullopt, 0},
      {"https to http with a login, posted", true, secure_origin + "/down", std::nullopt, 0},
      {"http to https", false, plain.url("/up"), "secure", 1},
      {"https to https", false, secure_origin + "/across", "secure", 0},
  };
  const std::string refusal = "refused the redirect from " + secure_origin + " to " + plain_origin +
                              ": a secure request is never followed to plain HTTP";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = plain.requests().size();
    ks::testing::CapturedLog log;
    auto client = default_client();
    auto response =
        c.post ? post_whole(client, c.address, {}, "payload") : read_whole(client, c.address);
    EXPECT_EQ(plain.requests().size() - before, c.plain_requests);
    EXPECT_EQ(log.leveled_with_target(),
              c.body ? std::vector<std::string>{}
                     : std::vector<std::string>{"WARN kestrel_setup: " + refusal});
    const auto outcome = response ? response->body : "error: " + response.error().message();
    EXPECT_EQ(outcome, c.body.value_or("error: refused a redirect from HTTPS to plain HTTP (" +
                                       plain_origin + ")"));
  }
}

// Redirects of real servers often carry a small page for clients that do not follow them,
// on a connection kept alive: the hop ends at its head and nothing of the page reaches
// the final answer, sized or chunked.
TEST_F(HttpClientTest, ARedirectsOwnPageNeverReachesTheFinalAnswer) {
  auto hex = [](std::size_t size) {
    char digits[16];
    return std::string(digits, std::to_chars(digits, digits + sizeof(digits), size, 16).ptr);
  };
  const std::string page = "<html><body><a href=\"/final\">Moved here</a></body></html>";
  RawServer server(
      [&](int fd, const std::string& request, Release&) {
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Final: yes\r\n\r\nfinal";
        if (request.starts_with("GET /sized ")) {
          reply =
              "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Type: text/html\r\n"
              "Content-Length: " +
              std::to_string(page.size()) + "\r\n\r\n" + page;
        } else if (request.starts_with("GET /chunked ")) {
          reply =
              "HTTP/1.1 301 Moved Permanently\r\nLocation: /final\r\n"
              "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" +
              hex(page.size()) + "\r\n" + page + "\r\n0\r\n\r\n";
        }
        RawServer::send_text(fd, reply);
      },
      RawServer::Connection::KeepAlive);
  for (const std::string path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    const StreamedAnswer answer = stream_get(server.url(path));
    ASSERT_TRUE(answer.status.has_value()) << answer.status.error().message();
    EXPECT_EQ(answer.heads, std::vector<long>{200});
    EXPECT_EQ(answer.body, "final");
    EXPECT_THAT(server.requests().back(), ::testing::StartsWith("GET /final HTTP/1.1\r\n"));
  }
}

// Interim answers ("100 Continue", "103 Early Hints" with its Link headers) come before
// the final head and are no part of it, before a plain answer and before a redirect.
TEST_F(HttpClientTest, InterimAnswersBeforeTheFinalHeadAreSkipped) {
  const std::string hints =
      "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload; as=style\r\n\r\n";
  const std::string final_answer =
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Final: yes\r\n\r\nfinal";
  RawServer server(RawServer::answer_with([&](const std::string& request) -> std::string {
    const std::string redirect =
        "HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 0\r\n\r\n";
    if (request.starts_with("POST /continue "))
      return "HTTP/1.1 100 Continue\r\n\r\n" + final_answer;
    if (request.starts_with("GET /hints ")) return hints + final_answer;
    if (request.starts_with("GET /hinted-redirect ")) return hints + redirect;
    if (request.starts_with("POST /both-then-redirect ")) {
      return "HTTP/1.1 100 Continue\r\n\r\n" + hints +
             "HTTP/1.1 303 See Other\r\nLocation: /final\r\n"
             "Content-Length: 0\r\n\r\n";
    }
    return final_answer;
  }));
  const Headers final_headers = {{"Content-Length", "5"}, {"X-Final", "yes"}};
  for (const std::string path :
       {"/continue", "/hints", "/hinted-redirect", "/both-then-redirect"}) {
    SCOPED_TRACE(path);
    auto client = default_client();
    auto response = path == "/continue" || path == "/both-then-redirect"
                        ? post_whole(client, server.url(path), {}, "payload")
                        : read_whole(client, server.url(path));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->head.headers, final_headers);
    EXPECT_EQ(response->body, "final");
  }
}

// 301, 302 and 303 turn a POST into a GET without its body and without the headers that
// described it; 307 and 308 repeat it whole. The request's other headers go on either way.
TEST_F(HttpClientTest, ARedirectedPostKeepsOrDropsItsBodyAndItsHeadersByTheStatus) {
  RawServer server(RawServer::answer_with([](const std::string& request) -> std::string {
    if (request.starts_with("POST /from/")) {
      return "HTTP/1.1 " + request.substr(11, 3) +
             " Moved\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n";
    }
    return "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
  }));
  const Headers extra = {{"x-protocol-version", "2.2"},
                         {"Content-Type", "application/json"},
                         {"content-language", "en"}};
  const std::vector<std::string> body_headers = {"\r\nContent-Type: application/json\r\n",
                                                 "\r\ncontent-language: en\r\n",
                                                 "\r\nContent-Length: 7\r\n"};
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const bool repeated = status == 307 || status == 308;
    auto response = post_whole(default_client(), server.url("/from/" + std::to_string(status)),
                               extra, "payload");
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->body, "done");
    const std::string followed = server.requests().back();
    EXPECT_THAT(followed,
                ::testing::StartsWith(repeated ? "POST /to HTTP/1.1\r\n" : "GET /to HTTP/1.1\r\n"));
    EXPECT_THAT(followed, HasSubstr("\r\nx-protocol-version: 2.2\r\n"));
    EXPECT_THAT(followed, ::testing::EndsWith(repeated ? "\r\n\r\npayload" : "\r\n\r\n"));
    if (repeated) {
      for (const auto& header : body_headers) EXPECT_THAT(followed, HasSubstr(header));
    } else {
      EXPECT_THAT(ascii_lowercase(followed), Not(HasSubstr("\r\ncontent-")));
    }
  }
}

// Transfer-Encoding and Expect frame a body: a GET that kept them after a 301, 302 or 303
// would announce a body it never sends, and a server would wait for it. 307 and 308 send
// the POST again with its body and with them. Both kinds of body the product posts go so.
TEST_F(HttpClientTest, ARedirectedPostKeepsItsFramingHeadersOnlyWithItsBody) {
  struct Seen {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string payload;  // the body, or the contents of its form's parts
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  auto record = [&](const httplib::Request& req) {
    std::string payload = req.body;
    for (const auto& [name, part] : req.files) payload += part.content;
    std::lock_guard lock(mutex);
    seen.push_back({req.method, req.path, req.headers, std::move(payload)});
  };
  LoopbackServer server([&](httplib::Server& s) {
    s.Post(R"(/from/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_redirect("/to", std::stoi(req.matches[1]));
    });
    auto done = [&](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("done", "text/plain");
    };
    s.Get("/to", done);
    s.Post("/to", done);
  });
  const Headers extra = {
      {"x-protocol-version", "2.2"}, {"Transfer-Encoding", "chunked"}, {"Expect", "100-continue"}};
  const std::vector<MultipartPart> parts = {{"upload1", "payload", "log.zip", std::nullopt}};
  struct Post {
    const char* body;
    std::function<Result<ResponseHead>(const std::string& url)> send;
  };
  const Post posts[] = {
      {"bytes",
       [&](const std::string& url) { return default_client().post_head(url, extra, "payload"); }},
      {"form",
       [&](const std::string& url) {
         return default_client().post_multipart_head(url, extra, parts);
       }},
  };
  for (const auto& post : posts) {
    for (int status : {301, 302, 303, 307, 308}) {
      SCOPED_TRACE(std::string(post.body) + " " + std::to_string(status));
      const bool repeated = status == 307 || status == 308;
      {
        std::lock_guard lock(mutex);
        seen.clear();
      }
      auto head = post.send(server.url("/from/" + std::to_string(status)));
      ASSERT_TRUE(head.has_value()) << head.error().message();
      EXPECT_EQ(head->status, 200);
      std::lock_guard lock(mutex);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].payload, "payload");
      const Seen& followed = seen[1];
      EXPECT_EQ(followed.method, repeated ? "POST" : "GET");
      EXPECT_EQ(followed.path, "/to");
      EXPECT_EQ(followed.payload, repeated ? "payload" : "");
      auto header = [&](const char* name) {
        const auto found = followed.headers.find(name);
        return found == followed.headers.end() ? std::optional<std::string>() : found->second;
      };
      auto kept = [&](const char* value) {
        return repeated ? std::optional<std::string>(value) : std::nullopt;
      };
      EXPECT_EQ(header("x-protocol-version"), "2.2");
      EXPECT_EQ(header("Transfer-Encoding"), kept("chunked"));
      EXPECT_EQ(header("Expect"), kept("100-continue"));
      EXPECT_EQ(header("Content-Length"), std::nullopt);
      if (!repeated) {
        EXPECT_EQ(header("Content-Type"), std::nullopt);
      }
    }
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndOnlyTheFinalHeadIsSeen) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/old",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/mid"); });
    s.Get("/mid",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 307); });
    s.Get("/new", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("moved", "text/plain");
    });
  });
  const StreamedAnswer answer = stream_get(server.url("/old"));
  ASSERT_TRUE(answer.status.has_value()) << answer.status.error().message();
  EXPECT_EQ(answer.heads, std::vector<long>{200});
  EXPECT_EQ(answer.body, "moved");
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAddressesAreFetched) {
  ks::testing::TempDir dir;
  auto file = dir / "local.txt";
  { std::ofstream(file) << "local"; }
  for (const std::string& address :
       {"file://" + file.string(), std::string("ftp://127.0.0.1/"), std::string("not a url")}) {
    EXPECT_FALSE(read_whole(default_client(), address).has_value()) << address;
  }
}

// Every request, whatever its method, goes to the parser's serialisation of the address.
TEST_F(HttpClientTest, AddressesGoOutInTheirSerialisedForm) {
  RawServer server(RawServer::answer_with([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  }));
  struct Case {
    const char* name;
    std::string address;
    std::string request_line;
  };
  const std::vector<Case> cases = {
      {"raw spaces in path and query", server.url("/x64 build/pack.7z?t=1.0 beta"),
       "GET /x64%20build/pack.7z?t=1.0%20beta HTTP/1.1"},
      {"dot segments and backslash", server.url("/a/./b/..\\c.7z"), "GET /a/c.7z HTTP/1.1"},
      {"spaces around the address", " " + server.url("/feed.yml") + " ", "GET /feed.yml HTTP/1.1"},
  };
  const auto client = default_client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_whole(client, c.address);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    auto posted = post_whole(client, c.address, {}, "x");
    ASSERT_TRUE(posted.has_value()) << posted.error().message();
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2 * cases.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& expected = cases[i / 2].request_line;
    const std::string posted = "POST" + expected.substr(3);
    EXPECT_EQ(seen[i].substr(0, seen[i].find("\r\n")), i % 2 == 0 ? expected : posted);
  }
}

TEST_F(HttpClientTest, AnAddressThatDoesNotParseFailsBeforeAnyConnection) {
  for (const std::string address :
       {"http://exa mple.test/feed.yml", "http://[::1/x", "x64/pack.7z"}) {
    SCOPED_TRACE(address);
    auto got = read_whole(default_client(), address);
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error().message(), ::testing::StartsWith("address does not parse: "));
  }
}

TEST_F(HttpClientTest, PostSendsTheBodyWithTheCallersHeaders) {
  std::string received_body;
  std::string received_type;
  std::string received_version;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/report", [&](const httplib::Request& req, httplib::Response& res) {
      received_body = req.body;
      received_type = req.get_header_value("Content-Type");
      received_version = req.get_header_value("x-protocol-version");
      res.status = 201;
    });
  });
  std::string body = R"({"type":"startup","duration":0})";
  auto response =
      post_whole(default_client(), server.url("/report"),
                 {{"x-protocol-version", "2.2"}, {"Content-Type", "application/json"}}, body);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->head.status, 201);
  EXPECT_EQ(received_body, body);
  EXPECT_EQ(received_type, "application/json");
  EXPECT_EQ(received_version, "2.2");
}

TEST_F(HttpClientTest, MultipartPartsArriveInOrderWithTheirNamesFilesAndTypes) {
  std::vector<httplib::MultipartFormData> received;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/upload", [&](const httplib::Request&, httplib::Response& res,
                          const httplib::ContentReader& reader) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            received.push_back(part);
            return true;
          },
          [&](const char* data, size_t length) {
            received.back().content.append(data, length);
            return true;
          });
      res.status = 200;
    });
  });
  std::string binary("\x1f\x8b\x08\x00\r\n--\0tail", 12);
  std::vector<MultipartPart> parts = {
      {"z_first", "1", std::nullopt, std::nullopt},
      {"a_second", "two words", std::nullopt, std::nullopt},
      {"typed", "{}", std::nullopt, "application/json"},
      {"upload1", binary, "1234-win.zip", std::nullopt},
  };
  auto head = default_client().post_multipart_head(server.url("/upload"), {}, parts);
  ASSERT_TRUE(head.has_value()) << head.error().message();
  EXPECT_EQ(head->status, 200);
  ASSERT_EQ(received.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(received[i].name, parts[i].name);
    EXPECT_EQ(received[i].content, parts[i].data) << parts[i].name;
    EXPECT_EQ(received[i].filename, parts[i].file_name.value_or("")) << parts[i].name;
    EXPECT_EQ(received[i].content_type, parts[i].content_type.value_or("")) << parts[i].name;
  }
}

TEST_F(HttpClientTest, HttpsVerifiesTheServerAgainstTheTrustedAuthorities) {
  ks::testing::TempDir dir;
  auto certificate = ks::testing::make_loopback_certificate(dir.path());
  LoopbackServer server(
      [](httplib::Server& s) {
        s.Get("/secure", [](const httplib::Request&, httplib::Response& res) {
          res.set_content("secret", "text/plain");
        });
      },
      std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(),
                                           certificate.key.c_str()));
  auto client = default_client();

  auto untrusted = read_whole(client, server.url("/secure", "https"));
  EXPECT_FALSE(untrusted.has_value());

  ::setenv("KESTREL_CA_FILE", certificate.certificate.c_str(), 1);
  auto trusted = read_whole(client, server.url("/secure", "https"));
  ASSERT_TRUE(trusted.has_value()) << trusted.error().message();
  EXPECT_EQ(trusted->body, "secret");
}

// ---- proxies ---------------------------------------------------------------------

RawServer::Responder proxy_reply(const std::string& body) {
  return [body](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body);
  };
}

using ProxyTest = ProxyFreeTest;

TEST_F(ProxyTest, AnEntryServesOnlyItsOwnScheme) {
  RawServer proxy(proxy_reply("via proxy"));
  LoopbackServer origin([](httplib::Server& s) {
    s.Get("/direct", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("direct", "text/plain");
    });
  });

  auto http_only = client_with({.proxy = ProxyEntry{proxy.url(""), ProxyEntry::Scheme::Http}});
  auto proxied = read_whole(http_only, "http://feed.invalid/latest.yml");
  ASSERT_TRUE(proxied.has_value()) << proxied.error().message();
  EXPECT_EQ(proxied->body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0],
              ::testing::StartsWith("GET http://feed.invalid/latest.yml HTTP/1.1\r\n"));

  // An https entry leaves http requests alone.
  auto https_only = client_with({.proxy = ProxyEntry{proxy.url(""), ProxyEntry::Scheme::Https}});
  auto direct = read_whole(https_only, origin.url("/direct"));
  ASSERT_TRUE(direct.has_value()) << direct.error().message();
  EXPECT_EQ(direct->body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);

  // ... and tunnels https requests through itself.
  (void)read_whole(https_only, "https://" + origin.authority() + "/secure");
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_THAT(proxy.requests()[1],
              ::testing::StartsWith("CONNECT " + origin.authority() + " HTTP/1.1\r\n"));
}

TEST_F(ProxyTest, EnvironmentProxiesApplyOnlyWithoutAnEntry) {
  RawServer environment_proxy(proxy_reply("environment"));
  RawServer entry_proxy(proxy_reply("entry"));
  LoopbackServer origin([](httplib::Server& s) {
    s.Get("/direct", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("direct", "text/plain");
    });
  });
  ::setenv("http_proxy", environment_proxy.url("").c_str(), 1);

  auto automatic = read_whole(default_client(), origin.url("/direct"));
  ASSERT_TRUE(automatic.has_value()) << automatic.error().message();
  EXPECT_EQ(automatic->body, "environment");

  auto with_entry =
      client_with({.proxy = ProxyEntry{entry_proxy.url(""), ProxyEntry::Scheme::Https}});
  auto direct = read_whole(with_entry, origin.url("/direct"));
  ASSERT_TRUE(direct.has_value()) << direct.error().message();
  EXPECT_EQ(direct->body, "direct");
  EXPECT_EQ(environment_proxy.requests().size(), 1u);
  EXPECT_TRUE(entry_proxy.requests().empty());
}

TEST_F(ProxyTest, BareHostAndPortIsAnHttpProxyAndCredentialsReachIt) {
  RawServer proxy(proxy_reply("ok"));
  auto bare = HttpClient::build({.proxy = ProxyEntry{proxy.authority(), ProxyEntry::Scheme::Http}});
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_EQ(bare->config().proxy->address, "http://" + proxy.authority());
  ASSERT_TRUE(read_whole(*bare, "http://feed.invalid/a").has_value());

  auto with_login = client_with(
      {.proxy = ProxyEntry{"http://user:s3cret@" + proxy.authority(), ProxyEntry::Scheme::Http}});
  ASSERT_TRUE(read_whole(with_login, "http://feed.invalid/b").has_value());
  ASSERT_EQ(proxy.requests().size(), 2u);
  // base64("user:s3cret")
  EXPECT_THAT(proxy.requests()[1],
              HasSubstr("\r\nProxy-Authorization: Basic dXNlcjpzM2NyZXQ=\r\n"));
}

// Every hop of a redirect chain takes the proxy its own scheme calls for: with an entry for
// http only, an http address that redirects to https goes through the proxy and then
// straight to the https server; with an entry for https only, the http hop goes straight
// to its server and the https hop through the proxy.
TEST_F(ProxyTest, EachRedirectHopChoosesTheProxyByItsOwnScheme) {
  ks::testing::TempDir dir;
  auto certificate = ks::testing::make_loopback_certificate(dir.path());
  ::setenv("KESTREL_CA_FILE", certificate.certificate.c_str(), 1);
  LoopbackServer secure(
      [](httplib::Server& s) {
        s.Get("/secure", [](const httplib::Request&, httplib::Response& res) {
          res.set_content("secure origin", "text/plain");
        });
      },
      std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(),
                                           certificate.key.c_str()));
  // The proxy answers http requests itself with a redirect to the https server, and
  // refuses every tunnel.
  RawServer proxy(RawServer::answer_with([&](const std::string& request) -> std::string {
    if (request.starts_with("CONNECT ")) {
      return "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
    }
    return "HTTP/1.1 302 Found\r\nLocation: " + secure.url("/secure", "https") +
           "\r\nContent-Length: 0\r\n\r\n";
  }));
  RawServer plain(RawServer::answer_with([](const std::string&) {
    return std::string(
        "HTTP/1.1 302 Found\r\nLocation: https://feed.invalid/secure\r\nContent-Length: 0\r\n\r\n");
  }));

  auto http_entry = client_with({.proxy = ProxyEntry{proxy.url(""), ProxyEntry::Scheme::Http}});
  auto to_https = read_whole(http_entry, "http://feed.invalid/start");
  ASSERT_TRUE(to_https.has_value()) << to_https.error().message();
  EXPECT_EQ(to_https->body, "secure origin");

  // The tunnel is refused, so the request fails: only the way each hop took counts here.
  auto https_entry = client_with({.proxy = ProxyEntry{proxy.url(""), ProxyEntry::Scheme::Https}});
  EXPECT_FALSE(read_whole(https_entry, plain.url("/start")).has_value());

  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0], ::testing::StartsWith("GET http://feed.invalid/start HTTP/1.1\r\n"));
  EXPECT_THAT(requests[1], ::testing::StartsWith("CONNECT feed.invalid:443 HTTP/1.1\r\n"));
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_THAT(plain.requests()[0], ::testing::StartsWith("GET /start HTTP/1.1\r\n"));
}

TEST_F(ProxyTest, ValuesThatNameNoProxyAreRefusedWithoutRepeatingThem) {
  for (const std::string& value :
       {std::string(""), std::string("not an address"), std::string("http://"),
        std::string("ftp://proxy.example:21"), std::string("http://user:hidden@bad host:1")}) {
    auto built = HttpClient::build({.proxy = ProxyEntry{value, ProxyEntry::Scheme::Http}});
    ASSERT_FALSE(built.has_value()) << value;
    EXPECT_THAT(built.error().message(), Not(HasSubstr("hidden")));
  }
}

// Without an entry libcurl reads the proxy variables itself; when it cannot use one, its
// error text quotes the value as it found it.
TEST_F(ProxyTest, LibraryErrorsAboutAnEnvironmentProxyKeepItsPasswordOut) {
  for (const std::string value :
       {"http://alice:Pw1/Pw2@127.0.0.1:1", "http://alice:Pw1 Pw2@127.0.0.1:1",
        "http://alice:Pw1@Pw2@127.0.0.1:1"}) {
    ::setenv("ALL_PROXY", value.c_str(), 1);
    auto response = read_whole(default_client(), "http://feed.invalid/latest.yml");
    ASSERT_FALSE(response.has_value()) << value;
    EXPECT_THAT(response.error().message(), Not(HasSubstr("Pw"))) << value;
    EXPECT_THAT(response.error().message(), HasSubstr("alice:***@127.0.0.1:1")) << value;
  }
}

TEST_F(HttpClientTest, PostMultipartHeadEndsAtTheHeadOfAStalledBody) {
  RawServer stalls_after_head([](int fd, const std::string&, Release& stalls) {
    RawServer::send_text(fd,
                         "HTTP/1.1 201 Created\r\nContent-Length: 100\r\nX-Seen: yes\r\n\r\nab");
    stalls.wait();
  });
  auto client = client_with({.read_timeout = std::chrono::seconds(5)});
  auto head = client.post_multipart_head(stalls_after_head.url("/upload"), {},
                                         {{"field", "value", std::nullopt, std::nullopt}});
  ASSERT_TRUE(head.has_value()) << head.error().message();
  EXPECT_EQ(head->status, 201);
  EXPECT_EQ(head->header("X-Seen"), "yes");
  ASSERT_EQ(stalls_after_head.requests().size(), 1u);
  EXPECT_THAT(stalls_after_head.requests()[0], HasSubstr("name=\"field\"\r\n\r\nvalue\r\n"));

  auto refused = client.post_multipart_head(ks::testing::closed_loopback_url("/upload"), {}, {});
  EXPECT_FALSE(refused.has_value());
}

}  // namespace
}  // namespace ks::net

#include "net/client_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_free_fixture.hpp"
#include "net/whole_answer.hpp"
#include "runtime/log.hpp"
#include "support/captured_log.hpp"
#include "support/loopback_server.hpp"
#include "support/socks5_server.hpp"

namespace ks::net {
namespace {

using ks::testing::LoopbackServer;
using ks::testing::RawServer;
using ks::testing::Release;
using ::testing::HasSubstr;
using ::testing::Not;

using BuildHttpClient = ProxyFreeTest;

TEST_F(BuildHttpClient, ChoosesAtMostOneProxyFromTheEnvironment) {
  using Scheme = ProxyEntry::Scheme;
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<std::string> address;
    Scheme serves;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, Scheme::Http, {}},
      {{{"HTTP_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}},
       "http://a:1",
       Scheme::Http,
       {"use http proxy: http://a:1"}},
      {{{"http_proxy", "http://lower:3"}},
       "http://lower:3",
       Scheme::Http,
       {"use http proxy: http://lower:3"}},
      {{{"HTTP_PROXY", "http://upper:4"}, {"http_proxy", "http://lower:4"}},
       "http://upper:4",
       Scheme::Http,
       {"use http proxy: http://upper:4"}},
      {{{"https_proxy", "http://secure:5"}},
       "http://secure:5",
       Scheme::Https,
       {"use https proxy: http://secure:5"}},
      {{{"HTTP_PROXY", "bare.host:8080"}},
       "http://bare.host:8080",
       Scheme::Http,
       {"use http proxy: bare.host:8080"}},
      // A value that is not valid Unicode counts as unset.
      {{{"HTTP_PROXY", "http://\xff\xfe:1"}, {"http_proxy", "http://fallback:6"}},
       "http://fallback:6",
       Scheme::Http,
       {"use http proxy: http://fallback:6"}},
      {{{"HTTP_PROXY", "http://\xc0\xaf:1"}, {"HTTPS_PROXY", "http://other:7"}},
       "http://other:7",
       Scheme::Https,
       {"use https proxy: http://other:7"}},
  };
  for (const auto& c : cases) {
    set(c.variables);
    ks::testing::CapturedLog log({.target = log::kMain});
    auto client = build_http_client();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    const auto& proxy = client->config().proxy;
    ASSERT_EQ(proxy.has_value(), c.address.has_value()) << c.address.value_or("<none>");
    if (proxy) {
      EXPECT_EQ(proxy->address, *c.address);
      EXPECT_EQ(proxy->serves, c.serves) << *c.address;
    }
    EXPECT_EQ(log.messages(), c.logged);
  }
}

// An empty value is a setting of its own (it names no proxy, and the client refuses it):
// it never lets the other case's variable or the other scheme's through.
TEST_F(BuildHttpClient, AnEmptyProxyValueCountsAsSet) {
  using Scheme = ProxyEntry::Scheme;
  struct Case {
    std::map<std::string, std::string> variables;
    Scheme serves;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", ""}, {"http_proxy", "http://lower:9"}}, Scheme::Http},
      {{{"http_proxy", ""}, {"HTTPS_PROXY", "http://b:2"}}, Scheme::Http},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://s:3"}}, Scheme::Https},
      {{{"https_proxy", ""}}, Scheme::Https},
  };
  for (const auto& c : cases) {
    set(c.variables);
    const auto entry = proxy_from_environment();
    ASSERT_TRUE(entry.has_value()) << c.variables.begin()->first;
    EXPECT_EQ(entry->address, "");
    EXPECT_EQ(entry->serves, c.serves) << c.variables.begin()->first;
  }
}

TEST_F(BuildHttpClient, UnusableProxyValueFailsAfterItsLogLine) {
  struct Case {
    const char* variable;
    std::string value;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"HTTP_PROXY", "", "use http proxy: "},
      {"HTTP_PROXY", "not an address", "use http proxy: not an address"},
      {"https_proxy", "http://", "use https proxy: http://"},
  };
  for (const auto& c : cases) {
    set({{c.variable, c.value}});
    ks::testing::CapturedLog log({.target = log::kMain});
    EXPECT_FALSE(build_http_client().has_value()) << c.value;
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.logged});
  }
}

// The credentials end at the last "@" before the host, whatever the password holds, and
// no piece of a password reaches the log: every password below is made of pieces that
// start with "Pw". "{proxy}" stands for a loopback proxy that records what it was sent.
TEST_F(BuildHttpClient, PasswordsOfAnyCharactersReachTheProxyButNeverTheLog) {
  struct Case {
    std::string value;
    std::string logged;
    std::optional<std::pair<std::string, std::string>> login;  // as the proxy decodes it
  };
  const std::vector<Case> cases = {
      {"http://user:Pw1@{proxy}", "http://user:***@{proxy}", {{"user", "Pw1"}}},
      {"user:Pw1@{proxy}", "user:***@{proxy}", {{"user", "Pw1"}}},
      {"http://alice:Pw1/Pw2@{proxy}", "http://alice:***@{proxy}", {{"alice", "Pw1/Pw2"}}},
      {"http://alice:Pw1?Pw2@{proxy}", "http://alice:***@{proxy}", {{"alice", "Pw1?Pw2"}}},
      {"http://alice:Pw1#Pw2@{proxy}", "http://alice:***@{proxy}", {{"alice", "Pw1#Pw2"}}},
      {"alice:Pw1@Pw2@{proxy}", "alice:***@{proxy}", {{"alice", "Pw1@Pw2"}}},
      {"http://alice:Pw1:Pw2@{proxy}", "http://alice:***@{proxy}", {{"alice", "Pw1:Pw2"}}},
      {"http://alice:Pw1%40Pw2%2fPw3@{proxy}/",
       "http://alice:***@{proxy}/",
       {{"alice", "Pw1@Pw2/Pw3"}}},
      {"http://alice:Pw1%zzPw2@{proxy}", "http://alice:***@{proxy}", {{"alice", "Pw1%zzPw2"}}},
      {"http://alice:Pw1/?#@:%41 Pw2@{proxy}",
       "http://alice:***@{proxy}",
       {{"alice", "Pw1/?#@:A Pw2"}}},
      {"http://alice:Pw1:@{proxy}", "http://alice:***@{proxy}", {{"alice", "Pw1:"}}},
      // "://" inside a password starts no scheme.
      {"alice:Pw1://Pw2@{proxy}", "alice:***@{proxy}", {{"alice", "Pw1://Pw2"}}},
      {"http://onlyuser@{proxy}", "http://onlyuser@{proxy}", {{"onlyuser", ""}}},
      {"http://{proxy}/", "http://{proxy}/", std::nullopt},
  };
  RawServer proxy([](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  auto with_proxy = [&](std::string text) {
    for (auto at = text.find("{proxy}"); at != std::string::npos; at = text.find("{proxy}"))
      text.replace(at, 7, proxy.authority());
    return text;
  };
  for (const auto& c : cases) {
    const std::string value = with_proxy(c.value);
    set({{"HTTP_PROXY", value}});
    ks::testing::CapturedLog log({.target = log::kMain});
    auto client = build_http_client();
    ASSERT_TRUE(client.has_value()) << value << ": " << client.error().message();
    EXPECT_EQ(log.messages(), std::vector<std::string>{"use http proxy: " + with_proxy(c.logged)});

    auto answer = read_whole(*client, "http://feed.invalid/latest.yml");
    ASSERT_TRUE(answer.has_value()) << value << ": " << answer.error().message();
    const std::string request = proxy.requests().back();
    EXPECT_THAT(request, ::testing::StartsWith("GET http://feed.invalid/latest.yml HTTP/1.1\r\n"));
    if (c.login) {
      auto [name, header] =
          httplib::make_basic_authentication_header(c.login->first, c.login->second, true);
      EXPECT_THAT(request, HasSubstr("\r\n" + name + ": " + header + "\r\n")) << value;
    } else {
      EXPECT_THAT(request, Not(HasSubstr("Proxy-Authorization"))) << value;
    }
  }
}

// A scheme with a digit in it is a scheme: the value stays a SOCKS5 address with its
// credentials, which reach the proxy decoded, while the log masks the password.
TEST_F(BuildHttpClient, ASocks5ProxyKeepsItsSchemeAndCredentials) {
  ks::testing::Socks5Server socks("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia socks");
  const std::string value = "socks5://user:p%40ss@" + socks.authority();
  set({{"HTTP_PROXY", value}});
  ks::testing::CapturedLog log({.target = log::kMain});
  auto client = build_http_client();
  ASSERT_TRUE(client.has_value()) << client.error().message();
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"use http proxy: socks5://user:***@" + socks.authority()});
  EXPECT_EQ(client->config().proxy->address, value);

  // The origin is named by address: a socks5 proxy leaves name look-ups to the client.
  auto answer = read_whole(*client, "http://127.0.0.1:1/latest.yml");
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->body, "via socks");
  auto seen = socks.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user, "user");
  EXPECT_EQ(seen[0].password, "p@ss");
  EXPECT_EQ(seen[0].target, "127.0.0.1:1");
  EXPECT_THAT(seen[0].request, ::testing::StartsWith("GET /latest.yml HTTP/1.1\r\n"));
}

TEST_F(BuildHttpClient, RefusedProxyValuesKeepTheirPasswordsOutOfLogAndError) {
  for (const std::string value : {"http://alice:Pw1/Pw2@", "http://alice:Pw1@Pw2@bad host:1",
                                  "ftp://alice:Pw1#Pw2@proxy:21", "http://alice:Pw1@Pw2@:3128"}) {
    set({{"HTTP_PROXY", value}});
    ks::testing::CapturedLog log({.target = log::kMain});
    auto client = build_http_client();
    ASSERT_FALSE(client.has_value()) << value;
    EXPECT_THAT(client.error().message(), Not(HasSubstr("Pw"))) << value;
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_THAT(log.messages()[0], Not(HasSubstr("Pw"))) << value;
  }
}

TEST_F(BuildHttpClient, TimeoutsAndUserAgent) {
  struct Case {
    std::optional<std::uint64_t> given;
    std::chrono::seconds expected;
  };
  for (const Case& c : {Case{std::nullopt, std::chrono::seconds(30)},
                        Case{90, std::chrono::seconds(90)}, Case{1, std::chrono::seconds(1)}}) {
    auto client = build_http_client(c.given);
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->config().connect_timeout, c.expected);
    EXPECT_EQ(client->config().read_timeout, c.expected);
    EXPECT_EQ(client->config().total_timeout, std::nullopt);
    EXPECT_EQ(client->config().user_agent, std::string(kUserAgent));
  }
}

TEST_F(BuildHttpClient, HttpProxyCarriesHttpRequestsWhileHttpsGoesDirect) {
  RawServer http_proxy([](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy");
  });
  RawServer https_proxy([](int fd, const std::string&, Release&) {
    RawServer::send_text(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  });
  LoopbackServer origin([](httplib::Server&) {});
  set({{"HTTP_PROXY", http_proxy.authority()}, {"HTTPS_PROXY", https_proxy.url("")}});

  auto client = build_http_client();
  ASSERT_TRUE(client.has_value());
  auto proxied = read_whole(*client, "http://feed.invalid/latest.yml");
  ASSERT_TRUE(proxied.has_value()) << proxied.error().message();
  EXPECT_EQ(proxied->body, "proxy");
  ASSERT_EQ(http_proxy.requests().size(), 1u);
  const std::string request = http_proxy.requests()[0];
  EXPECT_THAT(request, ::testing::StartsWith("GET http://feed.invalid/latest.yml HTTP/1.1\r\n"));
  EXPECT_THAT(request, HasSubstr(std::string("\r\nUser-Agent: ") + kUserAgent + "\r\n"));

  // The https request reaches the loopback origin itself (which speaks no TLS), not
  // either proxy.
  EXPECT_FALSE(read_whole(*client, origin.url("/", "https")).has_value());
  EXPECT_EQ(http_proxy.requests().size(), 1u);
  EXPECT_TRUE(https_proxy.requests().empty());
}

}  // namespace
}  // namespace ks::net

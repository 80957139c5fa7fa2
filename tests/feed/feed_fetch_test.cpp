/*
 * Tests fetch_feed, which makes up to two attempts at the feed address and then one at a fallback
 * address. It parses the answer, resolves every file address against where the feed really
 * answered, and adds an installer component built from the first files entry. Only when all of
 * that succeeds does it store a copy under the feed address for cached_feed. The servers are
 * FeedSite for a fixed answer, ScriptedServer for per-route handlers that count requests,
 * DroppingSite for a host that ends every connection, and a closed loopback port for refusals.
 * CapturedLog records the parser's lines so their wording and order can be checked.
 */
#include "feed/feed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "feed/internal.hpp"
#include "feed_printers.hpp"
#include "feed_site.hpp"
#include "support/captured_log.hpp"
#include "support/loopback_server.hpp"

namespace ks::feed {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// "/core.7z" must resolve inside the feed's folder rather than at the host root, and the absolute
// extra address must be kept as written.
constexpr const char* kFeed = R"(version: 5.0
files:
  - url: Setup.exe
    sha512: SHA-SETUP
    size: 10
componments:
  - role: core
    version: 5.0
    url: /core.7z
    md5: MD5-CORE
    size: 1
  - role: extra
    version: 5.1
    url: https://cdn.test/extra.7z
    md5: MD5-EXTRA
    size: 2
)";

// A server that closes every connection without a word.
struct DroppingSite {
  // The script ignores every request and writes nothing back.
  ks::testing::RawServer server{[](int, const std::string&, ks::testing::Release&) {}};
  std::string url(const std::string& path) const { return server.url(path); }
};

TEST(FetchFeed, ResolvesAgainstTheFeedAddressAndCachesACopy) {
  FeedSite site(fresh_path(), 200, kFeed);
  ks::testing::CapturedLog log({.target = log::kParser});

  // An empty fallback address means there is no fallback.
  auto config = fetch_feed(test_client(), site.url(), "");
  ASSERT_TRUE(config) << config.error().message();

  ReleaseFeed expected{
      .version = "5.0",
      .files = {{site.beside("Setup.exe"), "SHA-SETUP", 10}},
      .components = {{"core", "5.0", site.beside("core.7z"), feed_digest("MD5-CORE"), 1},
                     {"extra", "5.1", "https://cdn.test/extra.7z", feed_digest("MD5-EXTRA"), 2},
                     {"installer", "5.0", site.beside("Setup.exe"), feed_digest("SHA-SETUP"), 10}},
  };
  // The installer comes last among the components and takes the feed's version, the first file's
  // address and its sha512 as digest.
  EXPECT_EQ(*config, expected);
  EXPECT_EQ(site.hits(), 1);
  EXPECT_THAT(log.messages(),
              ElementsAre("start get feed info from " + site.url(),
                          "parse " + site.url() + " finish, verison 5.0, component count 3"));
  EXPECT_EQ(cached_feed(site.url()), expected);
  // The cache key is the exact address string, so adding a "?" gives a different key that has
  // nothing stored.
  EXPECT_EQ(cached_feed(site.url() + "?"), std::nullopt);
}

TEST(FetchFeed, CacheHandsOutCopies) {
  FeedSite site(fresh_path(), 200, kFeed);
  auto config = fetch_feed(test_client(), site.url(), "");
  ASSERT_TRUE(config);
  // Neither changing the returned feed nor changing a cached copy reaches the stored one, which is
  // checked next.
  config->components.clear();
  auto first = cached_feed(site.url());
  ASSERT_TRUE(first);
  first->version = "changed";
  auto second = cached_feed(site.url());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->version, "5.0");
  EXPECT_EQ(second->components.size(), 3u);
}

TEST(FetchFeed, TwoFailedAttemptsWithoutFallbackAreAFailure) {
  DroppingSite dropping;
  struct Case {
    std::string name;
    std::string url;
  };
  // A connection that is dropped and a connection that is refused must both use up the two
  // attempts and fail.
  const Case cases[] = {{"Dropped", dropping.url(fresh_path())},
                        {"Refused", ks::testing::closed_loopback_url(fresh_path())}};
  for (const auto& c : cases) {
    ks::testing::CapturedLog log({.target = log::kParser});
    auto config = fetch_feed(test_client(), c.url, "");
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error().message(), "get yml info failure");
    auto lines = log.messages();
    ASSERT_EQ(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], "start get feed info from " + c.url);
    EXPECT_THAT(lines[1], StartsWith("1 / 2, get " + c.url + " error "));
    EXPECT_THAT(lines[2], StartsWith("2 / 2, get " + c.url + " error "));
    // Each attempt's line must give a reason after "error ".
    EXPECT_GT(lines[1].size(), ("1 / 2, get " + c.url + " error ").size()) << "no reason given";
    EXPECT_EQ(cached_feed(c.url), std::nullopt);
  }
  // Only the "Dropped" case reaches this server, so two requests mean exactly two attempts and no
  // third.
  EXPECT_EQ(dropping.server.requests().size(), 2u);
}

// A generated feed names its files relative to itself, so a feed that the fallback host
// served names files on that host, not beside the dead primary address.
TEST(FetchFeed, FallbackFeedIsResolvedAgainstTheFallbackAndStoredUnderTheFeedAddress) {
  DroppingSite primary;
  const std::string feed_url = primary.url(fresh_path());
  FeedSite fallback(fresh_path(), 200, kFeed);
  ks::testing::CapturedLog log({.target = log::kParser});

  auto config = fetch_feed(test_client(), feed_url, fallback.url());
  ASSERT_TRUE(config) << config.error().message();
  // The installer file and core resolve beside the fallback that served them, while the absolute
  // extra address stays as it is.
  EXPECT_EQ(config->files[0].url, fallback.beside("Setup.exe"));
  EXPECT_EQ(config->components[0].url, fallback.beside("core.7z"));
  EXPECT_EQ(config->components[1].url, "https://cdn.test/extra.7z");
  EXPECT_EQ(config->components[2].url, fallback.beside("Setup.exe"));
  EXPECT_EQ(primary.server.requests().size(), 2u);
  EXPECT_EQ(fallback.hits(), 1);
  EXPECT_THAT(log.messages(), Contains("try to use " + fallback.url()));
  EXPECT_THAT(log.messages(),
              Contains("parse " + feed_url + " finish, verison 5.0, component count 3"));
  // The copy is stored under the address that was asked for, not the fallback's, so later lookups
  // by the feed address find it.
  EXPECT_EQ(cached_feed(feed_url), *config);
  EXPECT_EQ(cached_feed(fallback.url()), std::nullopt);
}

// A feed that moved answers from where the redirects ended, and its files are there.
TEST(FetchFeed, RedirectedFeedIsResolvedAgainstWhereItAnswered) {
  struct Case {
    const char* name;
    bool fallback_redirects;  // else the feed address itself redirects
    bool to_another_host;     // else a relative Location on the same host
  };
  const Case cases[] = {
      {"feed moved within its host", false, false},
      {"feed moved to another host", false, true},
      {"fallback moved within its host", true, false},
      {"fallback moved to another host", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedSite other_host(fresh_path("/moved/"), 200, kFeed);
    ks::testing::ScriptedServer redirecting;
    const std::string old_path = fresh_path("/old/");
    const std::string moved_path = fresh_path("/moved/");
    // A relative Location sends the client to moved_path on the same server; otherwise it goes to
    // the other host's absolute address.
    const std::string location = c.to_another_host ? other_host.url() : moved_path;
    redirecting.route(old_path, [&](const auto&, auto& res, int) { res.set_redirect(location); });
    redirecting.route(moved_path,
                      [](const auto&, auto& res, int) { res.set_content(kFeed, "text/yaml"); });
    const std::string answered_at =
        c.to_another_host ? other_host.url() : redirecting.url(moved_path);
    const std::string folder = answered_at.substr(0, answered_at.rfind('/') + 1);
    DroppingSite dead;
    // When the fallback is the one that redirects, the feed address points at a dead host, so both
    // attempts fail first.
    const std::string feed_url =
        c.fallback_redirects ? dead.url(fresh_path()) : redirecting.url(old_path);
    const std::string fallback_url = c.fallback_redirects ? redirecting.url(old_path) : "";

    auto config = fetch_feed(test_client(), feed_url, fallback_url);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->files[0].url, folder + "Setup.exe");
    EXPECT_EQ(config->components[0].url, folder + "core.7z");
    EXPECT_EQ(config->components[2].url, folder + "Setup.exe");
    EXPECT_EQ(cached_feed(feed_url), *config);
  }
}

// A login in the feed address belongs to the feed's host: the requests there carry it, and
// so do the files the feed names beside itself; a host the feed moved to, or the fallback
// host, never sees it. No log line shows the password.
TEST(FetchFeed, TheFeedsLoginStaysWithTheFeedsHost) {
  enum class Answer { AfterAFailedAttempt, MovedWithinItsHost, MovedToAnotherHost, ByTheFallback };
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"the feed's host answers its second attempt", Answer::AfterAFailedAttempt},
      {"the feed moved within its host", Answer::MovedWithinItsHost},
      {"the feed moved to another host", Answer::MovedToAnotherHost},
      {"the fallback host answers", Answer::ByTheFallback},
  };
  // login holds the basic-authentication header's name in first and its value in second.
  const auto login = httplib::make_basic_authentication_header("user", "s3cret");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ks::testing::ScriptedServer feed_host;
    ks::testing::ScriptedServer other_host;
    const std::string path = fresh_path();
    const std::string moved_path = fresh_path("/moved/");
    const auto serve_feed = [](const auto&, auto& res, int) {
      res.set_content(kFeed, "text/yaml");
    };
    feed_host.route(path, [&](const auto& req, auto& res, int nth) {
      switch (c.answer) {
        case Answer::AfterAFailedAttempt:
          // The first request gets 500 and the second gets the feed, so the login must be sent on
          // the retry too.
          return nth == 1 ? void(res.status = 500) : serve_feed(req, res, nth);
        case Answer::MovedWithinItsHost:
          return res.set_redirect(moved_path);
        case Answer::MovedToAnotherHost:
          return res.set_redirect(other_host.url(moved_path));
        case Answer::ByTheFallback:
          // Every request gets 503, so both attempts fail and the fetch goes to the fallback.
          return void(res.status = 503);
      }
    });
    feed_host.route(moved_path, serve_feed);
    other_host.route(moved_path, serve_feed);
    // The other host also serves the feed at the original path, so it can act as the fallback.
    other_host.route(path, serve_feed);
    const std::string feed_url = "http://user:s3cret@" + feed_host.host() + path;
    // shown is how every log line must print the feed address, with the password masked.
    const std::string shown = "http://user:***@" + feed_host.host() + path;
    std::string answered_at;
    std::vector<std::string> attempts;  // the log lines between the first and the last
    switch (c.answer) {
      case Answer::AfterAFailedAttempt:
        // The feed answered at its own address, so the files it names inherit the login.
        answered_at = feed_url;
        attempts = {"1 / 2, get " + shown + " error HTTP status 500"};
        break;
      case Answer::MovedWithinItsHost:
        answered_at = "http://user:s3cret@" + feed_host.host() + moved_path;
        break;
      case Answer::MovedToAnotherHost:
        // The other host's address has no login, so neither do the files resolved against it.
        answered_at = other_host.url(moved_path);
        break;
      case Answer::ByTheFallback:
        answered_at = other_host.url(path);
        attempts = {"1 / 2, get " + shown + " error HTTP status 503",
                    "2 / 2, get " + shown + " error HTTP status 503",
                    "try to use " + other_host.url(path)};
        break;
    }
    ks::testing::CapturedLog log({.target = log::kParser});

    auto config = fetch_feed(test_client(), feed_url,
                             c.answer == Answer::ByTheFallback ? other_host.url(path) : "");
    ASSERT_TRUE(config) << config.error().message();
    const std::string folder = answered_at.substr(0, answered_at.rfind('/') + 1);
    EXPECT_EQ(config->components[0].url, folder + "core.7z");
    EXPECT_EQ(config->components[2].url, folder + "Setup.exe");

    // Every request the feed's host saw, at either path, carries the login header, and every
    // request the other host saw carries none, whether it arrived by redirect or as the fallback.
    for (const std::string& asked : {path, moved_path}) {
      for (const auto& seen : feed_host.requests(asked)) {
        EXPECT_EQ(seen.header(login.first), login.second);
      }
      for (const auto& seen : other_host.requests(asked)) {
        EXPECT_EQ(seen.header(login.first), std::nullopt) << asked;
      }
    }
    std::vector<std::string> expected{"start get feed info from " + shown};
    expected.insert(expected.end(), attempts.begin(), attempts.end());
    // The finish line names the feed address, masked, even when another host gave the answer.
    expected.push_back("parse " + shown + " finish, verison 5.0, component count 3");
    EXPECT_EQ(log.messages(), expected);
  }
}

TEST(FetchFeed, ErrorStatusIsAFailedAttemptAndTheFallbackServes) {
  for (int status : {404, 500, 503}) {
    FeedSite primary(fresh_path(), status, "<html><body>error page</body></html>", "text/html");
    FeedSite fallback(fresh_path(), 200, kFeed);
    ks::testing::CapturedLog log({.target = log::kParser});

    auto config = fetch_feed(test_client(), primary.url(), fallback.url());
    ASSERT_TRUE(config) << status << ": " << config.error().message();
    EXPECT_EQ(config->version, "5.0");
    // An error status counts as a failed attempt, so the primary is asked twice before the
    // fallback.
    EXPECT_EQ(primary.hits(), 2) << status;
    EXPECT_EQ(fallback.hits(), 1) << status;
    EXPECT_THAT(log.messages(),
                Contains(fmt::format("1 / 2, get {} error HTTP status {}", primary.url(), status)));
  }
}

// A body over the limit is a failed attempt, whether its length is announced or only
// shows while it streams; one exactly at the limit is still read.
TEST(FetchFeed, BodyOverTheLimitIsAFailedAttemptAndTheFallbackServes) {
  // at_limit is the feed followed by a line of '#', which YAML reads as a comment, padded to
  // exactly kFeedBodyLimit bytes, so it still parses as the same feed.
  std::string at_limit = std::string(kFeed) + "#";
  at_limit.resize(kFeedBodyLimit, '#');
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"announced one byte over", kFeedBodyLimit + 1, false, true},
      {"streamed one byte over", kFeedBodyLimit + 1, true, true},
      {"streamed exactly at the limit", kFeedBodyLimit, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ks::testing::ScriptedServer primary;
    const std::string path = fresh_path();
    primary.route(path, [&](const auto&, auto& res, int) {
      std::string body = at_limit;
      // For the over-limit cases the extra '#' lengthens the comment line, so only the size
      // differs.
      body.resize(c.size, '#');
      // set_content announces the length, so the client can refuse the body before reading it.
      if (!c.chunked) return res.set_content(body, "text/yaml");
      // The chunked answer carries no length, so the size only shows while the body streams in.
      res.set_chunked_content_provider("text/yaml", [body = std::move(body), sent = std::size_t{0}](
                                                        std::size_t, auto& sink) mutable {
        // Pieces are at most 64 KiB; a body one byte over the limit goes out as 256 full pieces
        // and then a piece of one byte.
        const std::size_t piece = std::min<std::size_t>(64 * 1024, body.size() - sent);
        if (piece > 0 && !sink.write(body.data() + sent, piece)) return false;
        sent += piece;
        if (sent == body.size()) sink.done();
        return true;
      });
    });
    FeedSite fallback(fresh_path(), 200, kFeed);
    ks::testing::CapturedLog log({.target = log::kParser});

    auto config = fetch_feed(test_client(), primary.url(path), fallback.url());
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->version, "5.0");
    // A body exactly at the limit is accepted from the primary, so the fallback is never asked.
    EXPECT_EQ(fallback.hits(), c.refused ? 1 : 0);
    const auto refusal =
        fmt::format("1 / 2, get {} error feed body larger than 16777216 bytes", primary.url(path));
    if (c.refused) {
      EXPECT_THAT(log.messages(), Contains(refusal));
    } else {
      EXPECT_THAT(log.messages(), Not(Contains(refusal)));
    }
  }
}

TEST(FetchFeed, ErrorStatusWithoutFallbackIsNotReadAsAFeed) {
  // Without a fallback, the error page must not be parsed as a feed; its status alone makes both
  // attempts fail.
  FeedSite site(fresh_path(), 404, "<html><body>Not Found</body></html>", "text/html");
  auto config = fetch_feed(test_client(), site.url(), "");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "get yml info failure");
  EXPECT_EQ(site.hits(), 2);
  EXPECT_EQ(cached_feed(site.url()), std::nullopt);
}

TEST(FetchFeed, DecodesTheBodyByItsCharset) {
  // The version holds one byte that is not ASCII, which must come back as its UTF-8 form when the
  // label names a single-byte charset.
  const std::string latin1_feed =
      "version: caf\xE9\nfiles: [{url: S.exe, sha512: s, size: 1}]\ncomponments: []\n";
  // Starts with the UTF-16LE byte order mark, then each ASCII byte of the feed followed by a zero
  // byte.
  std::string utf16le_feed = "\xFF\xFE";
  for (char c : std::string("version: 7\nfiles: [{url: S.exe, sha512: s, size: 1}]\n"
                            "componments: []\n")) {
    utf16le_feed += c;
    utf16le_feed += '\0';
  }
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    std::string version;
  };
  // The label decides the charset, whatever its quoting or case. A byte order mark wins over the
  // label, an unknown label falls back to UTF-8, and bytes that are not valid UTF-8 become the
  // replacement character.
  const Case cases[] = {
      {"Latin1Label", latin1_feed, "text/yaml; charset=latin1", "caf\xC3\xA9"},
      {"Windows1252Label", latin1_feed, "text/yaml; charset=\"Windows-1252\"", "caf\xC3\xA9"},
      {"Utf16LeBomOverridesUtf8Label", utf16le_feed, "text/yaml; charset=utf-8", "7"},
      {"UnknownLabelMeansUtf8",
       "version: \xC3\xA9\nfiles: [{url: S.exe, sha512: s, size: 1}]\n"
       "componments: []\n",
       "text/yaml; charset=no-such-charset", "\xC3\xA9"},
      {"MalformedUtf8BecomesReplacement",
       "version: a\xFF\nfiles: [{url: S.exe, sha512: s, size: 1}]\ncomponments: []\n", "text/yaml",
       "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    FeedSite site(fresh_path(), 200, c.body, c.content_type);
    auto config = fetch_feed(test_client(), site.url(), "");
    ASSERT_TRUE(config) << c.name << ": " << config.error().message();
    EXPECT_EQ(config->version, c.version) << c.name;
    // However the body was decoded, the installer still resolves beside the feed.
    EXPECT_EQ(config->components.back().url, site.beside("S.exe")) << c.name;
  }
}

TEST(FetchFeed, NothingIsCachedUnlessTheWholeFetchSucceeds) {
  struct Case {
    std::string name;
    std::string body;
    std::string message;
  };
  // Each body arrives with status 200 but fails either parsing or resolving one of its addresses.
  const Case cases[] = {
      {"HtmlWithStatus200", "<html><body>maintenance</body></html>", "expected struct Config"},
      {"ComponentsSpeltCorrectly",
       "version: 1\nfiles: [{url: S.exe, sha512: s, size: 1}]\ncomponents: []\n",
       "missing field `componments`"},
      {"NoFiles", "version: 1\nfiles: []\ncomponments: []\n",
       "the feed names no installer package"},
      {"ComponentCannotBeJoined",
       "version: 1\nfiles: [{url: S.exe, sha512: s, size: 1}]\n"
       "componments: [{role: a, version: 1, url: 'HTTPS://exa mple.test/a.7z', md5: m, size: 1}]\n",
       "cannot join the feed address \"HTTPS://exa mple.test/a.7z\""},
      {"InstallerCannotBeJoined",
       "version: 1\nfiles: [{url: 'ftp://[::1/S.exe', sha512: s, size: 1}]\ncomponments: []\n",
       "cannot join the feed address \"ftp://[::1/S.exe\""},
  };
  for (const auto& c : cases) {
    FeedSite site(fresh_path(), 200, c.body);
    ks::testing::CapturedLog log({.target = log::kParser});
    auto config = fetch_feed(test_client(), site.url(), "");
    ASSERT_FALSE(config) << c.name;
    EXPECT_THAT(config.error().message(), HasSubstr(c.message)) << c.name;
    // Once a server has answered, a failure to parse or resolve is final, so there is no second
    // attempt.
    EXPECT_EQ(site.hits(), 1) << c.name << ": an answer is not retried";
    EXPECT_EQ(cached_feed(site.url()), std::nullopt) << c.name;
    // No "finish" line means the parse was never reported as done.
    EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("finish")))) << c.name;
  }
}

TEST(FetchFeed, LaterFetchReplacesTheCachedFeed) {
  const std::string path = fresh_path();
  // Each request takes the current number and moves it on, so the second fetch gets version 2.
  std::atomic<int> version{1};
  ks::testing::LoopbackServer site([&](httplib::Server& routes) {
    routes.Get(path, [&](const httplib::Request&, httplib::Response& reply) {
      reply.set_content(fmt::format("version: {}\nfiles: [{{url: S.exe, sha512: s, size: 1}}]\n"
                                    "componments: []\n",
                                    version++),
                        "text/yaml");
    });
  });
  const std::string url = site.url(path);
  ASSERT_TRUE(fetch_feed(test_client(), url, ""));
  EXPECT_EQ(cached_feed(url)->version, "1");
  ASSERT_TRUE(fetch_feed(test_client(), url, ""));
  // The second successful fetch overwrites the copy stored by the first.
  EXPECT_EQ(cached_feed(url)->version, "2");
}

// base_address_for parses the address the answer reports, or the asked address when the answer
// reports none. The error quotes whichever address failed to parse.
TEST(BaseAddressFor, TakesTheAnsweringAddressThenTheAskedOne) {
  struct Case {
    std::string name;
    std::string answered_at;  // the head's address; empty when the answer does not tell
    std::string asked_at;
    std::string expected;  // the base's serialisation, or a part of the error
    bool fails = false;
  };
  const Case cases[] = {
      {"AnswerTells", "https://b.test/y/latest.yml", "https://a.test/x/latest.yml",
       "https://b.test/y/latest.yml"},
      {"AnswerTellsInItsOwnForm", "HTTPS://B.test:443/y/../latest.yml", "https://a.test/",
       "https://b.test/latest.yml"},
      {"AnswerSilent", "", "https://a.test/x/latest.yml", "https://a.test/x/latest.yml"},
      {"AnswerIsNoUrl", "b.test/latest.yml", "https://a.test/x/latest.yml", "\"b.test/latest.yml\"",
       true},
      {"AskedIsNoUrl", "", "a.test/latest.yml", "\"a.test/latest.yml\" is no URL", true},
  };
  for (const auto& c : cases) {
    net::ResponseHead answer;
    answer.status = 200;
    answer.address = c.answered_at;
    auto base = base_address_for(answer, c.asked_at);
    if (c.fails) {
      ASSERT_FALSE(base) << c.name;
      EXPECT_THAT(base.error().message(), HasSubstr(c.expected)) << c.name;
    } else {
      ASSERT_TRUE(base) << c.name << ": " << base.error().message();
      EXPECT_EQ(base->href(), c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace ks::feed

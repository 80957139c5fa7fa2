/*
 * Tests find_alternate_component, which fetches a feed from a second address and picks one
 * component by role, taking "installer" from the first files entry. Feeds are served by FeedSite
 * or ScriptedServer, and their hits() counts show that a successful feed is cached under its
 * address and answered from there. The tests also show that failures cache nothing, that
 * concurrent lookups all succeed, and that relative addresses resolve where the feed actually
 * answered.
 */
#include "feed/feed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "feed/internal.hpp"
#include "feed_printers.hpp"
#include "feed_site.hpp"
#include "support/captured_log.hpp"

namespace ks::feed {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Two entries share the role core, so a lookup shows which one wins. The files entry's sha512
// becomes the installer's digest.
constexpr const char* kAlternateFeed = R"(version: 9.9
files:
  - url: Setup-9.9.exe
    sha512: ALT-SHA512
    size: 70
componments:
  - role: core
    version: 9.9
    url: core.7z
    md5: ALT-MD5-CORE
    size: 7
  - role: core
    version: 0.1
    url: second-core.7z
    md5: SECOND
    size: 1
)";

// The alternate feed's host.
class AlternateHost : public FeedSite {
 public:
  explicit AlternateHost(std::string body, int status = 200)
      : FeedSite(fresh_path("/config/win/alt"), status, std::move(body)) {}
};

TEST(FindAlternateComponent, InstallerComesFromTheFirstFileEntry) {
  AlternateHost host(kAlternateFeed);
  ks::testing::CapturedLog log({.target = log::kParser});
  auto component = find_alternate_component(test_client(), host.url(), "installer");
  ASSERT_TRUE(component) << component.error().message();
  EXPECT_EQ(*component, (Component{"installer", "9.9", host.beside("Setup-9.9.exe"),
                                   feed_digest("ALT-SHA512"), 70}));
  // The log line calls the digest "md5" even for the installer, whose value came from the sha512
  // field.
  EXPECT_THAT(log.messages(), Contains("found alternate component installer, md5 ALT-SHA512"));
  EXPECT_TRUE(cached_feed(host.url()));
}

TEST(FindAlternateComponent, LaterLookupsAreServedFromTheCache) {
  AlternateHost host(kAlternateFeed);
  auto client = test_client();
  ASSERT_TRUE(find_alternate_component(client, host.url(), "installer"));
  // One request after the first lookup is the baseline; the core and "Core" lookups below must not
  // add another.
  ASSERT_EQ(host.hits(), 1);

  ks::testing::CapturedLog log({.target = log::kParser});
  auto core = find_alternate_component(client, host.url(), "core");
  ASSERT_TRUE(core) << core.error().message();
  EXPECT_EQ(core->digest.text, "ALT-MD5-CORE") << "the first component of the role wins";
  EXPECT_EQ(core->url, host.beside("core.7z"));
  // Roles are matched by exact case: "Core" misses "core", and the answer comes from the cache
  // without a new fetch.
  auto missing = find_alternate_component(client, host.url(), "Core");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not found");
  EXPECT_EQ(host.hits(), 1);
  EXPECT_THAT(log.messages(), ElementsAre("found alternate component core, md5 ALT-MD5-CORE"));
}

// The alternate feed's relative addresses name files where it really answered, also when
// its address redirects to another host; the lookup still finds it under its own address.
TEST(FindAlternateComponent, AddressesAreResolvedWhereTheAlternateFeedAnswered) {
  FeedSite moved(fresh_path("/moved/"), 200, kAlternateFeed);
  ks::testing::ScriptedServer redirecting;
  const std::string path = fresh_path("/config/win/alt");
  redirecting.route(path, [&](const auto&, auto& res, int) { res.set_redirect(moved.url(), 301); });
  auto client = test_client();

  // Both lookups use the redirecting address. The second is served from the cache, so the
  // redirecting server and the moved site each see exactly one request.
  auto core = find_alternate_component(client, redirecting.url(path), "core");
  ASSERT_TRUE(core) << core.error().message();
  EXPECT_EQ(core->url, moved.beside("core.7z"));
  auto installer = find_alternate_component(client, redirecting.url(path), "installer");
  ASSERT_TRUE(installer) << installer.error().message();
  EXPECT_EQ(installer->url, moved.beside("Setup-9.9.exe"));
  EXPECT_EQ(redirecting.hits(path), 1);
  EXPECT_EQ(moved.hits(), 1);
}

// A body that is not a feed, a feed without files and an error status all end in the same message.
TEST(FindAlternateComponent, AnyFetchFailureIsGetYmlInfoFailure) {
  struct Case {
    std::string name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"NotAFeed", "<html>oops</html>", 200},
      {"NoFiles", "version: 1\nfiles: []\ncomponments: []\n", 200},
      {"ErrorStatus", kAlternateFeed, 500},
  };
  for (const auto& c : cases) {
    AlternateHost host(c.body, c.status);
    auto component = find_alternate_component(test_client(), host.url(), "core");
    ASSERT_FALSE(component) << c.name;
    EXPECT_EQ(component.error().message(), "get yml info failure") << c.name;
    EXPECT_EQ(cached_feed(host.url()), std::nullopt) << c.name;
    // Nothing was cached, so the next lookup asks again.
    const int before = host.hits();
    EXPECT_FALSE(find_alternate_component(test_client(), host.url(), "core")) << c.name;
    // A higher count proves that the failure was not cached.
    EXPECT_GT(host.hits(), before) << c.name;
  }
}

TEST(FindAlternateComponent, ConcurrentLookupsAllGetTheirAnswer) {
  AlternateHost host(kAlternateFeed);
  auto client = test_client();
  // Every slot starts as a failure, so a thread that never stored its answer would fail the check
  // below.
  std::vector<Result<Component>> answers(4, fail("not run"));
  std::vector<std::thread> lookups;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    lookups.emplace_back([&, i] {
      // Even-numbered threads ask for the installer and odd ones for core, so both ways of reading
      // the same feed run at once.
      answers[i] = find_alternate_component(client, host.url(), i % 2 ? "core" : "installer");
    });
  }
  for (auto& lookup : lookups) lookup.join();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i]) << i << ": " << answers[i].error().message();
    EXPECT_EQ(answers[i]->digest.text, i % 2 ? "ALT-MD5-CORE" : "ALT-SHA512");
  }
  // Lookups can race before any of them fills the cache, so anything from one fetch to one per
  // thread is accepted.
  EXPECT_GE(host.hits(), 1);
  EXPECT_LE(host.hits(), 4);
}

}  // namespace
}  // namespace ks::feed

#include "app/webview_proxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/log.hpp"
#include "support/captured_log.hpp"

namespace ks::app {
namespace {

using Mode = shell::NetworkProxy::Mode;
using Scheme = net::ProxyEntry::Scheme;

TEST(WebviewProxy, NoEntryLeavesTheSystemsDetectionAsItWas) {
  ks::testing::CapturedLog log;
  shell::NetworkProxy proxy = webview_proxy(std::nullopt);
  EXPECT_EQ(proxy.mode, Mode::System);
  EXPECT_TRUE(log.messages().empty());
}

// The webview's URL parser ends the credentials at the first "/", "?", "#" or "@": each
// such character of a password arrives encoded, and the proxy serves the entry's scheme.
TEST(WebviewProxy, AnEntryBecomesTheSameProxyWithItsCredentialsEncoded) {
  struct Case {
    std::string value;
    Scheme serves;
    std::string scheme;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9", Scheme::Http, "http", "http://127.0.0.1:9"},
      {"127.0.0.1:9", Scheme::Http, "http", "http://127.0.0.1:9"},
      {"http://proxy:3128", Scheme::Https, "https", "http://proxy:3128"},
      {"http://alice:S3cr/etA@127.0.0.1:9", Scheme::Http, "http",
       "http://alice:S3cr%2FetA@127.0.0.1:9"},
      {"http://alice:S3cr?etA@127.0.0.1:9", Scheme::Http, "http",
       "http://alice:S3cr%3FetA@127.0.0.1:9"},
      {"http://alice:S3cr#etA@127.0.0.1:9", Scheme::Http, "http",
       "http://alice:S3cr%23etA@127.0.0.1:9"},
      {"http://alice:S3cr%zzetA@127.0.0.1:9", Scheme::Http, "http",
       "http://alice:S3cr%25zzetA@127.0.0.1:9"},
      {"alice:S3cr/etA@127.0.0.1:9", Scheme::Http, "http", "http://alice:S3cr%2FetA@127.0.0.1:9"},
      {"alice:S3cr@etA@127.0.0.1:9", Scheme::Https, "https", "http://alice:S3cr%40etA@127.0.0.1:9"},
      {"socks5://user:p%40ss@127.0.0.1:1080", Scheme::Http, "http",
       "socks5://user:p%40ss@127.0.0.1:1080"},
  };
  for (const auto& c : cases) {
    shell::NetworkProxy proxy = webview_proxy(net::ProxyEntry{c.value, c.serves});
    EXPECT_EQ(proxy.mode, Mode::Custom) << c.value;
    EXPECT_EQ(proxy.scheme, c.scheme) << c.value;
    EXPECT_EQ(proxy.address, c.address) << c.value;
  }
}

// The HTTP client refuses these values; the webviews then go direct rather than hand the
// value to the system's resolver, and say so without the password.
TEST(WebviewProxy, AValueThatNamesNoProxySendsTheWebviewsDirect) {
  for (const std::string value :
       {"", "not an address", "http://", "ftp://alice:Pw1#Pw2@proxy:21", "http://alice:Pw1@"}) {
    ks::testing::CapturedLog log({.target = log::kMain});
    shell::NetworkProxy proxy = webview_proxy(net::ProxyEntry{value, Scheme::Http});
    EXPECT_EQ(proxy.mode, Mode::Direct) << value;
    ASSERT_EQ(log.entries().size(), 1u) << value;
    EXPECT_EQ(log.entries()[0].level, log::Level::Warn);
    EXPECT_EQ(log.entries()[0].message, "the webviews go direct: invalid proxy address");
  }
}

}  // namespace
}  // namespace ks::app

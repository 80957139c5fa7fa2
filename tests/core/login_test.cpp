#include "core/login.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ks {
namespace {

// Every password below is made of pieces that start with "Pw", so a masked text that
// still holds "Pw" let a piece of one through.
TEST(WithoutPassword, AnAddressShowsItsLoginWithoutThePassword) {
  struct Case {
    std::string_view text, logged;
  };
  const Case cases[] = {
      {"http://user:Pw1@feed.example/latest.yml", "http://user:***@feed.example/latest.yml"},
      {"https://user:Pw1@127.0.0.1:8443/a/b.7z?t=1.2#top",
       "https://user:***@127.0.0.1:8443/a/b.7z?t=1.2#top"},
      {"http://user:Pw1@[::1]:8080/", "http://user:***@[::1]:8080/"},
      {"HTTP://user:Pw1@feed.example", "HTTP://user:***@feed.example"},
      {"sftp://user:Pw1@files.example/x", "sftp://user:***@files.example/x"},
      // An empty password is masked like any other: the log never tells which it was.
      {"http://user:@feed.example/", "http://user:***@feed.example/"},
      // The login ends at the last "@" before the host, its password at nothing but that.
      {"http://user:Pw1@Pw2@feed.example/", "http://user:***@feed.example/"},
      {"http://user:Pw1:Pw2@feed.example/", "http://user:***@feed.example/"},
      {"http://us@er:Pw1@feed.example/", "http://us@er:***@feed.example/"},
      {"http://user:Pw1%40Pw2%3APw3@feed.example/", "http://user:***@feed.example/"},
      {"http://user:Pw1 Pw2@feed.example/", "http://user:***@feed.example/"},
      // An "@" after the host belongs to the path or the query, never to the login.
      {"http://user:Pw1@feed.example/a:b@c?mail=d:e@f#g:h@i",
       "http://user:***@feed.example/a:b@c?mail=d:e@f#g:h@i"},
      // The URL parser reads these as the same login.
      {"http:user:Pw1@feed.example/latest.yml", "http:user:***@feed.example/latest.yml"},
      {"http:\\\\user:Pw1@feed.example\\latest.yml", "http:\\\\user:***@feed.example\\latest.yml"},
      {"  http://user:Pw1@feed.example/", "  http://user:***@feed.example/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_password(c.text), c.logged) << c.text;
    EXPECT_EQ(without_password(c.text).find("Pw"), std::string::npos) << c.text;
  }
}

// What holds no password stays byte for byte, also where it looks like a login.
TEST(WithoutPassword, TextWithoutAPasswordStaysAsItIs) {
  const std::string_view unchanged[] = {
      "http://user@feed.example/latest.yml",
      "http://feed.example:8080/dl.files/app.7z?t=1#x",
      "http://feed.example/a:b@c",
      "http://feed.example/?mail=a:b@c",
      "http://feed.example#a:b@c",
      "get yml info failure",
      "note: user:word@host",
      "mailto:user:word@host",
      "a:b@c",
      "/home/user/feeds/user:word@host/latest.yml",
      "C:\\feeds\\user:word@host\\latest.yml",
      "C:/feeds/user:word@host/latest.yml",
      "file:///home/user/feed.yml",
      "",
  };
  for (std::string_view text : unchanged) {
    EXPECT_EQ(without_password(text), text);
  }
}

// A proxy value has no path: its login ends at the last "@" of the whole value and needs
// no scheme in front. An address ends its host at the first "/", so the proxy's rule would
// take a path for a login there.
TEST(WithoutPassword, AProxyValuesLoginRunsToItsLastAtSign) {
  struct Case {
    std::string_view text, as_proxy, as_address;
  };
  const Case cases[] = {
      {"http://alice:word/more@proxy:3128", "http://alice:***@proxy:3128",
       "http://alice:word/more@proxy:3128"},
      {"alice:word@proxy:3128", "alice:***@proxy:3128", "alice:word@proxy:3128"},
      {"alice:word://more@proxy", "alice:***@proxy", "alice:word://more@proxy"},
      {"http://proxy:3128/a:b@c", "http://proxy:***@c", "http://proxy:3128/a:b@c"},
      {"http://alice:word@proxy:3128", "http://alice:***@proxy:3128",
       "http://alice:***@proxy:3128"},
      {"http://proxy:3128/", "http://proxy:3128/", "http://proxy:3128/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_password(c.text, LoginRule::ProxyValue), c.as_proxy) << c.text;
    EXPECT_EQ(without_password(c.text, LoginRule::Address), c.as_address) << c.text;
  }
}

}  // namespace
}  // namespace ks

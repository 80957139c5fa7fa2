#include "core/login.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/address_logins.hpp"

namespace ks {
namespace {

TEST(WithoutPassword, AnAddressShowsItsLoginWithoutThePassword) {
  for (const auto& c : testing::kAddressesWithAPassword) {
    EXPECT_EQ(without_password(c.text, LoginRule::Address), c.logged) << c.text;
    EXPECT_EQ(without_password(c.text, LoginRule::Address).find("Pw"), std::string::npos) << c.text;
  }
}

TEST(WithoutPassword, TextWithoutAPasswordStaysAsItIs) {
  for (std::string_view text : testing::kTextsWithoutAPassword) {
    EXPECT_EQ(without_password(text, LoginRule::Address), text);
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

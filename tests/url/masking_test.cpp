#include "url/masking.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_logins.hpp"
#include "core/login.hpp"
#include "url/url.hpp"
#include "url_test_data.hpp"

namespace ks::url {
namespace {

// The password the parser reads from `text`, or "" when it reads none.
std::string password_read_from(std::string_view text) {
  auto url = Url::parse(text);
  return url ? url->password() : std::string();
}

// Where the split by hand shows an address as the log always has, the log keeps those bytes.
TEST(AddressWithoutPassword, KeepsTheBytesTheLogHasAlwaysShown) {
  for (const auto& c : testing::kAddressesWithAPassword) {
    EXPECT_EQ(without_password(c.text), c.logged) << c.text;
  }
  for (std::string_view text : testing::kTextsWithoutAPassword) {
    EXPECT_EQ(without_password(text), text);
  }
}

// The parser drops tabs and line breaks (CR too) anywhere before it reads an address, so
// these send their login to the host. The log shows the parser's own reading of them,
// without the password.
TEST(AddressWithoutPassword, MasksALoginThatTabsOrLineBreaksHideFromTheSplit) {
  struct Case {
    std::string_view text, logged;
  };
  const Case cases[] = {
      {"ht\ntp://user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"ht\ttp://user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"htt\rp://user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"http:/\t/user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"http:/\n/user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"http:\t//user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"sftp:/\t/user:secret@HOST/x", "sftp://user:***@HOST/x"},
      {"\tht\ntp://us%20er:secret@HOST/a\nb", "http://us%20er:***@host/ab"},
      {"ht\ttp://a=b:secret@HOST/", "http://a%3Db:***@host/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(password_read_from(c.text), "secret") << c.text;  // the login is really sent
    EXPECT_EQ(without_password(c.text), c.logged) << c.text;
  }
}

// Whatever the split by hand makes of an address, the parser never reads a password from
// what the log shows but the mask: every address of the tables and every one of the
// standard's test data that carries a password, each also with a tab, line feed or
// carriage return put in at every place.
TEST(AddressWithoutPassword, TheParserReadsNoPasswordFromWhatIsShown) {
  std::vector<std::string> addresses;
  for (const auto& c : testing::kAddressesWithAPassword) addresses.emplace_back(c.text);
  for (const auto& test : load_url_test_data("urltestdata.json")) {
    if (!test.is_object() || (test.contains("base") && test["base"].is_string())) continue;
    const std::string input = test["input"].get<std::string>();
    if (!password_read_from(input).empty()) addresses.push_back(input);
  }
  ASSERT_GT(addresses.size(), std::size(testing::kAddressesWithAPassword) + 10);
  int hidden = 0;
  for (const auto& address : addresses) {
    for (std::size_t at = 0; at <= address.size(); ++at) {
      for (const char blank : {'\t', '\n', '\r'}) {
        std::string text = address;
        text.insert(at, 1, blank);
        const std::string shown = without_password(text);
        const std::string read = password_read_from(shown);
        EXPECT_TRUE(read.empty() || read == "***") << "\"" << text << "\" shown as \"" << shown
                                                   << "\", whose password reads \"" << read << "\"";
        hidden += ks::without_password(text, LoginRule::Address) == text &&
                  !password_read_from(text).empty();
      }
    }
  }
  EXPECT_GT(hidden, 0) << "no case hides its login from the split by hand";
}

// An argument shows an address masked, whole or as an option's value after "=". An
// address that carries a login keeps its "=", which belongs to its path or query.
TEST(ArgumentWithoutPassword, MasksAnAddressOrAnOptionsAddressValue) {
  struct Case {
    std::string_view argument, shown;
  };
  const Case cases[] = {
      {"http://user:secret@feed.example/latest.yml", "http://user:***@feed.example/latest.yml"},
      {"--feed-url=https://user:secret@feed.example/", "--feed-url=https://user:***@feed.example/"},
      {"-x=http://user:secret@h/", "-x=http://user:***@h/"},
      {"--feed-url=ht\ntp://user:secret@HOST/latest.yml",
       "--feed-url=http://user:***@host/latest.yml"},
      {"ht\ttp://a=b:secret@HOST/", "http://a%3Db:***@host/"},
      {"http://user:secret@h/?a=b", "http://user:***@h/?a=b"},
      {"http://user@h/?a=b:c@d", "http://user@h/?a=b:c@d"},
      {"--source", "--source"},
      {"user:word@ad", "user:word@ad"},
      {"--name=user:word@ad", "--name=user:word@ad"},
      {"/home/user/feeds/user:word@host/latest.yml", "/home/user/feeds/user:word@host/latest.yml"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_without_password(c.argument), c.shown) << c.argument;
  }
}

}  // namespace
}  // namespace ks::url

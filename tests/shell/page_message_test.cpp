#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shell/pages.hpp"

namespace ks::shell {
namespace {

using nlohmann::json;

// What the page sent (the JSON text of one message) and the text that its "m" field
// must hold once the message is read.
struct MessageCase {
  std::string sent;
  std::string read;
};

TEST(PageMessage, LoneSurrogatesBecomeTheReplacementCharacter) {
  const MessageCase cases[] = {
      {R"({"m":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"m":"a\uDC00b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"m":"\ud800"})", "\xEF\xBF\xBD"},
      {R"({"m":"\ud800\ud800\udc00"})", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"({"m":"\udc00\ud800"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"({"m":"\ud800\u0041"})",
       "\xEF\xBF\xBD"
       "A"},
      {R"({"m":"\ud800\n"})", "\xEF\xBF\xBD\n"},
      // A well-formed pair, other escapes and an escaped backslash before "ud800" stay.
      {R"({"m":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"m":"\\ud800 \" \/ \u00e9"})", "\\ud800 \" / \xC3\xA9"},
      // Bytes that are not UTF-8 are replaced too, so the message is still read.
      {"{\"m\":\"a\xED\xA0\x80z\"}", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    json message = json::parse(well_formed_page_message(c.sent), nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << well_formed_page_message(c.sent);
    EXPECT_EQ(message.at("m").get<std::string>(), c.read);
  }
}

TEST(PageMessage, WellFormedTextIsUnchanged) {
  const std::string sent =
      R"({"id":7,"kind":"invoke","command":"log","args":{"message":"x\\\"\ud800\udc00 \u20ac"}})";
  EXPECT_EQ(well_formed_page_message(sent), sent);
  // Outside strings nothing is read as an escape.
  EXPECT_EQ(well_formed_page_message(R"([1, "\ud800", 2])"), R"([1, "\ufffd", 2])");
}

}  // namespace
}  // namespace ks::shell

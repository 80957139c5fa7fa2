#include "ipc/internal.hpp"

#include <gtest/gtest.h>

namespace ks::ipc {
namespace {

TEST(JsonKind, DescribesValues) {
  using nlohmann::json;
  struct Case {
    json value;
    const char* text;
  };
  const Case cases[] = {
      {json::parse("null"), "null"},
      {json::parse("true"), "boolean `true`"},
      {json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {json::parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      {json::parse("18446744073709551616"), "floating point `1.8446744073709552e19`"},
      {json::parse(R"("a\"b\\c\nd\u0001")"), R"(string "a\"b\\c\nd\u{1}")"},
      {json::parse(R"("Grüße")"), "string \"Grüße\""},
      {json::parse("[1]"), "sequence"},
      {json::parse(R"({"a":1})"), "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_json_value(c.value), c.text) << c.value.dump();
  }
}

}  // namespace
}  // namespace ks::ipc

#include "ipc/json_kind.hpp"

#include <gtest/gtest.h>

namespace ks::ipc {
namespace {

TEST(JsonKind, ShortestFloatText) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},         {5.0, "5.0"},
      {-2.0, "-2.0"},       {0.1, "0.1"},
      {0.0001, "0.0001"},   {1e-5, "0.00001"},
      {1e-6, "1e-6"},       {1.25e-7, "1.25e-7"},
      {1e16, "1e16"},       {1234567890123456.0, "1234567890123456.0"},
      {1e20, "1e20"},       {1.8446744073709552e19, "1.8446744073709552e19"},
      {123.456, "123.456"}, {0.0, "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_float_text(c.value), c.text) << c.text;
  }
}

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

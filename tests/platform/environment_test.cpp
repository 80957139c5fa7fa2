#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace ks::platform {
namespace {

// Each value the environment can hold, as every rule reads it: the columns are the rules,
// so a rule that takes or drops a value another rule decides on shows in its own column.
TEST(Environment, EachRuleCountsItsOwnValues) {
  using Seen = std::optional<std::string>;
  struct Case {
    const char* what;
    std::optional<std::string> value;
    Seen any_value, non_empty, text, non_empty_text;
  };
  const std::string cafe = "/data/caf\xC3\xA9";
  const std::string broken = "/data/\xFF";
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"empty", "", "", std::nullopt, "", std::nullopt},
      {"UTF-8", cafe, cafe, cafe, cafe, cafe},
      {"not UTF-8", broken, broken, broken, std::nullopt, std::nullopt},
  };
  constexpr const char* kName = "KS_PLATFORM_TEST_VALUE";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv env(kName, c.value);
    EXPECT_EQ(env_value(kName, EnvRule::AnyValue), c.any_value);
    EXPECT_EQ(env_value(kName, EnvRule::NonEmpty), c.non_empty);
    EXPECT_EQ(env_value(kName, EnvRule::Text), c.text);
    EXPECT_EQ(env_value(kName, EnvRule::NonEmptyText), c.non_empty_text);
  }
}

// The name is a view: only its own characters name the variable, not what follows them.
TEST(Environment, TheNameEndsWhereItsViewEnds) {
  testing::ScopedEnv shorter("KS_PLATFORM_TEST", "short");
  testing::ScopedEnv longer("KS_PLATFORM_TEST_VALUE", "long");
  const std::string_view name = std::string_view("KS_PLATFORM_TEST_VALUE").substr(0, 16);
  EXPECT_EQ(env_value(name, EnvRule::AnyValue), "short");
}

}  // namespace
}  // namespace ks::platform

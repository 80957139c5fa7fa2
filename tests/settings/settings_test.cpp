/*
 * Tests the settings readers, which return built-in host names or an optional CA file unless an
 * environment variable replaces them. ScopedEnv sets or unsets each variable for one case, and the
 * statistics host is also chosen by business line.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace ks::settings {
namespace {

using Read = std::function<std::optional<std::string>()>;

// A setting under test: its variable, a reader that returns an optional so all four compare the
// same way, and the value expected when the variable does not replace it. The CA file has no
// built-in value.
struct Setting {
  const char* variable;
  Read read;
  std::optional<std::string> built_in;
};

// Every setting takes its variable the same way: an empty value leaves the built-in one,
// any other replaces it byte for byte, even one that is not UTF-8.
TEST(Settings, AVariableReplacesTheBuiltInUnlessEmpty) {
  const Setting settings[] = {
      {"KESTREL_ALTERNATE_HOST", [] { return std::optional(alternate_host()); },
       "dl-backup.corvane.com"},
      {"KESTREL_BUGREPORT_HOST", [] { return std::optional(bugreport_host()); },
       "bugreport.corvane.com"},
      {"KESTREL_STATISTICS_HOST", [] { return statistics_host("video"); }, "stats.vidalune.com"},
      {"KESTREL_CA_FILE", [] { return ca_file(); }, std::nullopt},
  };
  struct Case {
    const char* what;
    std::optional<std::string> value;
    bool replaces;
  };
  const Case cases[] = {
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"a host and port", "127.0.0.1:8443", true},
      {"not UTF-8", "h\xFFst", true},
  };
  for (const auto& setting : settings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(setting.variable) + ": " + c.what);
      testing::ScopedEnv env(setting.variable, c.value);
      // An unset or empty variable yields the built-in value; any other value comes back exactly
      // as set.
      EXPECT_EQ(setting.read(), c.replaces ? c.value : setting.built_in);
    }
  }
}

// Built-in hosts exist only for four exact lowercase names, so "Music" and "" get none. The
// variable replaces the host only for a known business line, so "games" stays without a host even
// while it is set.
TEST(Settings, StatisticsHostOfEachBusinessLineMatchedExactly) {
  testing::ScopedEnv env("KESTREL_STATISTICS_HOST", std::nullopt);
  struct Case {
    const char* business;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"music", "stats.corvane.com"},   {"video", "stats.vidalune.com"},
      {"quorvex", "stats.quorvex.com"}, {"zelt", "stats.zeltwerk.com"},
      {"Music", std::nullopt},          {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.business);
    EXPECT_EQ(statistics_host(c.business), c.host);
  }
  testing::ScopedEnv replaced("KESTREL_STATISTICS_HOST", "127.0.0.1:9");
  EXPECT_EQ(statistics_host("zelt"), "127.0.0.1:9");
  EXPECT_EQ(statistics_host("games"), std::nullopt);
}

}  // namespace
}  // namespace ks::settings

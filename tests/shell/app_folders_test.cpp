/*
 * Tests the folders the installer shell derives from the environment: the log file path under the
 * roaming folder and the webview data folder. The rules read APPDATA, XDG_CONFIG_HOME, HOME and
 * ProgramData. They take them either from an injected EnvReader or from the process environment as
 * set by ScopedEnv. The webview choice is also checked for the info line it writes to the main log
 * target.
 */
#include "shell/startup_rules.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "runtime/log.hpp"
#include "support/scoped_env.hpp"

namespace ks::shell {
namespace {

// Builds an EnvReader over its own copy of the map. A name not in the map reads as unset, while an
// entry with an empty value is returned as an empty string.
EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The log goes under the platform's roaming folder, whatever the variables hold: the
// error report reads it back from there.
TEST(AppFolders, LogFileUnderTheKnownRoamingFolder) {
  using Env = std::optional<std::string>;
  struct Case {
    const char* what;
    Env app_data, xdg_config, home;
    std::string roaming;
  };
  // With HOME unset, the account's home from the password database is the last resort, so the
  // expected path is built from the same entry.
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  const std::string account_home = account->pw_dir;
  // The order of preference is a usable APPDATA, then an absolute XDG_CONFIG_HOME, then
  // HOME/.config, then the account's home/.config. Empty values, a relative XDG_CONFIG_HOME and an
  // APPDATA that is not UTF-8 all fall through to the next choice.
  const Case cases[] = {
      {"APPDATA first", "/r", "/x", "/h", "/r"},
      {"then XDG_CONFIG_HOME", std::nullopt, "/x", "/h", "/x"},
      {"empty values count as unset", "", "", "/h", "/h/.config"},
      {"a relative XDG_CONFIG_HOME is ignored", std::nullopt, "cfg", "/h", "/h/.config"},
      {"an APPDATA that is not UTF-8 is ignored", "/r\xFF", "/x", "/h", "/x"},
      {"no HOME: the account's home", std::nullopt, std::nullopt, std::nullopt,
       account_home + "/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv app_data("APPDATA", c.app_data);
    testing::ScopedEnv xdg_config("XDG_CONFIG_HOME", c.xdg_config);
    testing::ScopedEnv home("HOME", c.home);
    auto file = log_file_path();
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->string(), c.roaming +
                                  "/com.corvane.LumoraVadadorer.installer/logs/"
                                  "Corvane Lumora Vadadorer Installer.log");
  }
}

// ProgramData wins whenever it is present, even empty, which gives a relative folder name;
// otherwise APPDATA is used and HOME alone is not enough. The logged path is quoted with its inner
// quotes and backslashes escaped. A failure logs nothing and carries the lookup error, and an
// APPDATA that is not UTF-8 is reported apart from a missing one.
TEST(AppFolders, WebviewDataFolderChoiceAndItsLogLine) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> dir;
    std::string line_or_error;
  };
  const Case cases[] = {
      {{{"ProgramData", "/pd"}, {"APPDATA", "/ad"}},
       "/pd/com.corvane.LumoraVadadorer.installer",
       R"(webview use ProgramData dir, "/pd/com.corvane.LumoraVadadorer.installer")"},
      {{{"ProgramData", ""}, {"APPDATA", "/ad"}},
       "com.corvane.LumoraVadadorer.installer",
       R"(webview use ProgramData dir, "com.corvane.LumoraVadadorer.installer")"},
      {{{"APPDATA", R"(/a"b\c)"}},
       R"(/a"b\c/com.corvane.LumoraVadadorer.installer)",
       R"(webview use appdata dir from env, "/a\"b\\c/com.corvane.LumoraVadadorer.installer")"},
      {{{"HOME", "/h"}}, std::nullopt, "environment variable not found"},
      {{{"APPDATA", "/ad\xFF"}}, std::nullopt, "environment variable was not valid unicode"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    // Only main-target info records are kept, so other log output during the call cannot disturb
    // the comparison.
    log::Observer observer([&](const log::Record& r) {
      if (r.target == log::kMain && r.level == log::Level::Info) lines.emplace_back(r.message);
    });
    auto dir = webview_data_dir(env_of(c.env));
    ASSERT_EQ(dir.has_value(), c.dir.has_value());
    if (!dir) {
      EXPECT_EQ(dir.error().message(), c.line_or_error);
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_EQ(dir->string(), *c.dir);
    EXPECT_EQ(lines, std::vector<std::string>{c.line_or_error});
  }
}

// The process's own environment reaches the folder rule as it stands: an empty ProgramData
// still counts, and an APPDATA that is not UTF-8 is told apart from a missing one.
TEST(AppFolders, WebviewDataFolderReadsTheProcessEnvironmentAsItStands) {
  struct Case {
    std::optional<std::string> program_data, app_data;
    std::optional<std::string> dir;
    std::string error;
  };
  const Case cases[] = {
      {"", "/ad", "com.corvane.LumoraVadadorer.installer", ""},
      {std::nullopt, "/ad", "/ad/com.corvane.LumoraVadadorer.installer", ""},
      {std::nullopt, "/ad\xFF", std::nullopt, "environment variable was not valid unicode"},
      {std::nullopt, std::nullopt, std::nullopt, "environment variable not found"},
  };
  // Both variables are set or unset in every case, so a value from the real environment cannot
  // leak into the result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program_data.value_or("<unset>") + " / " + c.app_data.value_or("<unset>"));
    testing::ScopedEnv program_data("ProgramData", c.program_data);
    testing::ScopedEnv app_data("APPDATA", c.app_data);
    auto dir = webview_data_dir();
    ASSERT_EQ(dir.has_value(), c.dir.has_value());
    if (dir) {
      EXPECT_EQ(dir->string(), *c.dir);
    } else {
      EXPECT_EQ(dir.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace ks::shell

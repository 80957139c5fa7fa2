#include "shell/app_folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "runtime/log.hpp"

namespace ks::shell {
namespace {

EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppFolders, RoamingFolderAndLogFile) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> log_file;
  };
  const std::string tail =
      "/com.corvane.LumoraVadadorer.installer/logs/"
      "Corvane Lumora Vadadorer Installer.log";
  const Case cases[] = {
      {{{"APPDATA", "/r"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/r" + tail},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x" + tail},
      {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "/h/.config" + tail},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = log_file_path(env_of(c.env));
    ASSERT_EQ(file.has_value(), c.log_file.has_value());
    if (file) {
      EXPECT_EQ(file->string(), *c.log_file);
    }
  }
}

TEST(AppFolders, WebviewDataFolderChoiceAndItsLogLine) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> dir;
    std::string line;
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
      {{{"HOME", "/h"}}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    log::Observer observer([&](const log::Record& r) {
      if (r.target == log::kMain && r.level == log::Level::Info) lines.emplace_back(r.message);
    });
    auto dir = webview_data_dir(env_of(c.env));
    ASSERT_EQ(dir.has_value(), c.dir.has_value());
    if (!dir) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_EQ(dir->string(), *c.dir);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace ks::shell

/*
 * Checks how known_folders picks the profile, roaming and local data folders from the environment,
 * and how program_files_folder falls back when its variable is cleared. Each case sets or clears
 * five variables through ScopedEnv guards, calls known_folders and compares three paths. The cases
 * show the order: the Windows names first, then absolute XDG values, then folders under HOME. A
 * second test clears HOME and expects the account's home directory from the password database
 * instead.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "support/scoped_env.hpp"

namespace ks::platform {
namespace {

namespace fs = std::filesystem;
using Env = std::optional<std::string>;

// One environment set-up and its expected result. The first five fields are the variables' values,
// with std::nullopt for a cleared one; the last three are the expected profile, roaming and local
// paths.
struct FolderCase {
  const char* label;
  Env app_data, local_app_data, xdg_config, xdg_data, home;
  fs::path profile, roaming, local;
};

TEST(KnownFolders, WindowsNamesFirstThenXdgThenHome) {
  const FolderCase cases[] = {
      {"windows names", "/w/roaming", "/w/local", "/x/config", "/x/data", "/h", "/h", "/w/roaming",
       "/w/local"},
      {"xdg", std::nullopt, std::nullopt, "/x/config", "/x/data", "/h", "/h", "/x/config",
       "/x/data"},
      {"home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/h", "/h", "/h/.config",
       "/h/.local/share"},
      {"empty values count as unset", "", "", "", "", "/h", "/h", "/h/.config", "/h/.local/share"},
      {"relative xdg values are ignored", std::nullopt, std::nullopt, "cfg", "data", "/h", "/h",
       "/h/.config", "/h/.local/share"},
      {"non-UTF-8 values are ignored", "/w/\xFF", "/w/\xFF", std::nullopt, std::nullopt, "/h", "/h",
       "/h/.config", "/h/.local/share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The guards are held through pointers and are destroyed together when the iteration ends, so
    // each case starts from its own five values.
    std::vector<std::unique_ptr<testing::ScopedEnv>> env;
    env.push_back(std::make_unique<testing::ScopedEnv>("APPDATA", c.app_data));
    env.push_back(std::make_unique<testing::ScopedEnv>("LOCALAPPDATA", c.local_app_data));
    env.push_back(std::make_unique<testing::ScopedEnv>("XDG_CONFIG_HOME", c.xdg_config));
    env.push_back(std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", c.xdg_data));
    env.push_back(std::make_unique<testing::ScopedEnv>("HOME", c.home));
    const KnownFolders folders = known_folders();
    EXPECT_EQ(folders.profile, c.profile);
    EXPECT_EQ(folders.roaming_app_data, c.roaming);
    EXPECT_EQ(folders.local_app_data, c.local);
  }
}

TEST(KnownFolders, WithoutHomeVariableTheAccountsHome) {
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  // Only HOME, XDG_CONFIG_HOME and APPDATA are cleared, so only profile and roaming are checked;
  // the local folder still depends on the variables that are left as they are.
  testing::ScopedEnv home("HOME", std::nullopt);
  testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv app_data("APPDATA", std::nullopt);
  const KnownFolders folders = known_folders();
  EXPECT_EQ(folders.profile, fs::path(account->pw_dir));
  EXPECT_EQ(folders.roaming_app_data, fs::path(account->pw_dir) / ".config");
}

TEST(ProgramFiles, VariableElseOpt) {
  {
    // The inner block ends this guard before the next one clears the variable.
    testing::ScopedEnv set("PROGRAMFILES", "/srv/Program Files");
    EXPECT_EQ(program_files_folder(), fs::path("/srv/Program Files"));
  }
  testing::ScopedEnv unset("PROGRAMFILES", std::nullopt);
  EXPECT_EQ(program_files_folder(), fs::path("/opt"));
}

}  // namespace
}  // namespace ks::platform

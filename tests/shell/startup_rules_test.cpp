/*
 * Checks the startup rules. The DPI result becomes a log line, and debug logging needs an exact
 * argument. setup_app finds the data folder from the environment, creates it, then asks a
 * WindowHost for the tracker window and then the main window.
 */
#include "shell/startup_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include "support/temp_dir.hpp"

namespace ks::shell {
namespace {

TEST(StartupRules, DpiLine) {
  EXPECT_EQ(dpi_awareness_line(0),
            "SetProcessDpiAwareness to PROCESS_PER_MONITOR_DPI_AWARE succeeded\n");
  // The HRESULT is printed in uppercase hex without zero padding (0x1A), and zero means success.
  EXPECT_EQ(dpi_awareness_line(0x80070005u),
            "SetProcessDpiAwareness Failed with HRESULT: 0x80070005\n");
  EXPECT_EQ(dpi_awareness_line(0x1Au), "SetProcessDpiAwareness Failed with HRESULT: 0x1A\n");
}

// Only an exact, case-sensitive "--debug" raises the level, in any position including the first.
// An empty argument list stays at Info.
TEST(StartupRules, LogLevelFromExactDebugArgument) {
  struct Case {
    std::vector<std::string> args;
    log::Level level;
  };
  const Case cases[] = {
      {{"/bin/setup"}, log::Level::Info},
      {{"/bin/setup", "--debug"}, log::Level::Debug},
      {{"--debug"}, log::Level::Debug},
      {{"/bin/setup", "x", "--debug", "y"}, log::Level::Debug},
      {{"/bin/setup", "--Debug"}, log::Level::Info},
      {{"/bin/setup", "--debug "}, log::Level::Info},
      {{"/bin/setup", "--debugger"}, log::Level::Info},
      {{}, log::Level::Info},
  };
  for (const auto& c : cases) EXPECT_EQ(log_level_for(c.args), c.level);
}

class RecordingHost : public WindowHost {
 public:
  // Each request is recorded before the failure check, so a window that fails still counts as
  // built.
  Status build_window(const WindowOptions& options) override {
    built.push_back(options);
    if (options.label == fail_label) return fail("cannot build " + options.label);
    return {};
  }
  std::vector<WindowOptions> built;
  std::string fail_label;
};

// Names missing from the map read as absent, so each test decides exactly which variables exist.
EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SetupHook, BuildsTheTrackerThenMainOnOneDataFolder) {
  ks::testing::TempDir tmp;
  RecordingHost host;
  // The folder sits under parents that do not exist yet, so setup must create them too.
  auto pd = (tmp.path() / "deep" / "pd").string();
  ASSERT_TRUE(setup_app(host, env_of({{"ProgramData", pd}})).has_value());
  auto data_dir = std::filesystem::path(pd) / "com.corvane.LumoraVadadorer.installer";
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
  ASSERT_EQ(host.built.size(), 2u);

  const WindowOptions& tracer = host.built[0];
  EXPECT_EQ(tracer.label, "TRACER_WINDOW");
  EXPECT_EQ(tracer.page, "trace.html");
  EXPECT_FALSE(tracer.visible);
  EXPECT_FALSE(tracer.title.has_value());
  EXPECT_FALSE(tracer.accepts_commands);
  EXPECT_EQ(tracer.data_dir, data_dir);

  const WindowOptions& main = host.built[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Corvane Lumora Vadadorer Installer");
  EXPECT_TRUE(main.centered);
  EXPECT_EQ(main.inner_width, 586);
  EXPECT_EQ(main.inner_height, 386);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.accepts_commands);
  EXPECT_EQ(main.data_dir, data_dir);
}

TEST(SetupHook, Failures) {
  ks::testing::TempDir tmp;
  {
    RecordingHost host;
    // HOME alone yields no data folder, and setup must stop before any window.
    EXPECT_FALSE(setup_app(host, env_of({{"HOME", tmp.path().string()}})).has_value());
    EXPECT_TRUE(host.built.empty()) << "no window may exist when there is no data folder";
  }
  {
    RecordingHost host;
    host.fail_label = "TRACER_WINDOW";
    auto status = setup_app(host, env_of({{"APPDATA", tmp.path().string()}}));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "cannot build TRACER_WINDOW");
    // The tracker comes first, so its failure means main is never requested.
    EXPECT_EQ(host.built.size(), 1u);
  }
  {
    RecordingHost host;
    host.fail_label = "main";
    auto status = setup_app(host, env_of({{"APPDATA", tmp.path().string()}}));
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "cannot build main");
  }
  {
    // A data folder that cannot be made is the webview's to deal with.
    auto blocker = tmp.path() / "file";
    // ProgramData names a regular file, so the folder cannot be created; setup still succeeds and
    // builds both windows.
    std::ofstream(blocker) << "x";
    RecordingHost host;
    EXPECT_TRUE(setup_app(host, env_of({{"ProgramData", blocker.string()}})).has_value());
    EXPECT_EQ(host.built.size(), 2u);
  }
}

}  // namespace
}  // namespace ks::shell

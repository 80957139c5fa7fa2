#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "report/internal.hpp"
#include "report/report_fixture.hpp"
#include "shell/startup_rules.hpp"

namespace ks::report {
namespace {

using testing::ReportTest;

// The program writes its log where `shell` says; a failed install reads it back through
// the report. Both must name the same file for every setting of the folder variables, or
// the report finds no log and sends nothing.
class LogLocation : public ReportTest {};

TEST_F(LogLocation, TheReportReadsTheLogWhereTheProgramWritesIt) {
  using Env = std::optional<std::string>;
  struct Case {
    const char* what;
    Env app_data, xdg_config, home;
  };
  const Case cases[] = {
      {"APPDATA set", (dir_ / "roaming").string(), std::nullopt, (dir_ / "home").string()},
      {"XDG_CONFIG_HOME set", std::nullopt, (dir_ / "config").string(), (dir_ / "home").string()},
      {"a relative XDG_CONFIG_HOME", std::nullopt, "relative/config", (dir_ / "home").string()},
      {"an APPDATA that is not UTF-8", (dir_ / "roaming\xFF").string(), (dir_ / "config").string(),
       (dir_ / "home").string()},
      {"no HOME", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ks::testing::ScopedEnv app_data("APPDATA", c.app_data);
    ks::testing::ScopedEnv xdg_config("XDG_CONFIG_HOME", c.xdg_config);
    ks::testing::ScopedEnv home("HOME", c.home);
    auto written = shell::log_file_path();
    ASSERT_TRUE(written) << written.error().message();

    ks::testing::CapturedLog log;
    ASSERT_TRUE(upload_error_report("http://" + closed_authority() + "/upload.php",
                                    "com.corvane.LumoraVadadorer", "Corvane Lumora Vadadorer",
                                    "1.1.7"));
    EXPECT_THAT(
        log.leveled_with_target(),
        ::testing::ElementsAre("INFO kestrel_setup::report: log path is " + written->string()));
  }
}

}  // namespace
}  // namespace ks::report

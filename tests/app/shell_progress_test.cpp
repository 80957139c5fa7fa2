#include "app/shell_progress.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "install/install_release.hpp"
#include "support/recording_shell.hpp"

namespace ks::app {
namespace {

TEST(ShellProgress, EachReportIsOneInstallStateEvent) {
  auto shell = std::make_shared<testing::RecordingShell>();
  ShellProgress progress(shell);
  progress.parsing();
  progress.downloading(0.0, 0);
  progress.downloading(29.0 / 100.0 * 100.0, 100);
  progress.downloading(std::numeric_limits<double>::quiet_NaN(), 0);
  progress.installing("app", 62.99999999999999, 10);
  progress.installing("installer", std::nullopt, std::nullopt);
  const std::vector<std::string> expected = {
      R"({"state":"Parsing","role":null,"progress":null,"total_bytes":null})",
      R"({"state":"Downloading","role":null,"progress":0.0,"total_bytes":0})",
      R"({"state":"Downloading","role":null,"progress":28.999999999999996,"total_bytes":100})",
      R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})",
      R"({"state":"Installing","role":"app","progress":62.99999999999999,"total_bytes":10})",
      R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})",
  };
  EXPECT_EQ(shell->events("install_state_changed"), expected);
  EXPECT_EQ(shell->calls().size(), expected.size());
}

TEST(ShellProgress, UndeliveredReportsAreDropped) {
  auto shell = std::make_shared<testing::RecordingShell>();
  ShellProgress progress(shell);
  shell->fail_from_now();
  progress.parsing();
  progress.downloading(1.0, 1);
  shell->fail_from_now(false);
  progress.installing("app", 0.0, 1);
  EXPECT_EQ(shell->events("install_state_changed"),
            std::vector<std::string>{
                R"({"state":"Installing","role":"app","progress":0.0,"total_bytes":1})"});
}

using InstallRun = install::testing_support::InstallRelease;

// Progress that cannot reach the page never stops the run: not the flow's own reports,
// not the download progress task's, not the unpacker's.
TEST_F(InstallRun, UndeliveredProgressDoesNotStopTheRun) {
  make_release();
  install::testing_support::ReleaseServer server(release());
  auto shell = std::make_shared<testing::RecordingShell>();
  shell->fail_from_now();
  auto outcome = install::install_app(request(server.url("latest.yml")),
                                      std::make_shared<ShellProgress>(shell));
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(shell->calls().empty());
  EXPECT_EQ(install::testing_support::read_file(data_folder() / "com.demo.product/core/readme.txt"),
            "core files\n");
  EXPECT_TRUE(std::filesystem::exists(data_folder() / "installer-record.txt"));
}

}  // namespace
}  // namespace ks::app

#include "install/install.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/shell_progress.hpp"
#include "install_test_support.hpp"
#include "services/digest.hpp"
#include "support/captured_log.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_shell.hpp"
#include "support/scoped_env.hpp"

namespace ks::install {
namespace {

using namespace testing_support;

// A release folder served over loopback HTTP with byte ranges.
class ReleaseServer {
 public:
  explicit ReleaseServer(const fs::path& root)
      : server_([&](httplib::Server& routes) { routes.set_mount_point("/", root.string()); }) {}
  std::string url(const std::string& path) const { return server_.url("/" + path); }

 private:
  ks::testing::LoopbackServer server_;
};

using ks::testing::ScopedEnv;

// The installer writes what it was given into the data folder (the parent of its download
// folder), so the test can check the arguments and the environment of the child.
constexpr const char* kInstallerScript = R"(#!/bin/sh
out="$(dirname "$0")/../installer-record.txt"
{ for a in "$@"; do echo "arg:$a"; done; echo "dir:${SLIENT_INSTALLER_DEFINED_DIR-unset}"; } > "$out"
exit ${EXIT_CODE:-0}
)";

class InstallFlow : public ::testing::Test {
 protected:
  fs::path release() const { return dir_.path() / "release"; }
  fs::path roaming() const { return dir_.path() / "roaming"; }
  fs::path data_folder() const { return roaming() / "Demo Product"; }

  // Builds a release with a 7z component, a zip "node_modules" component and an installer.
  // Online feeds name files relative to themselves; an offline feed may name any absolute
  // address, of which only the file name counts.
  void make_release(int installer_exit = 0, const std::string& prefix = "") {
    write_file(dir_.path() / "stage-core/core/readme.txt", "core files\n");
    write_file(dir_.path() / "stage-core/core/bin/tool.txt", std::string(5000, 'c'));
    ASSERT_EQ(run_tool(dir_.path() / "stage-core",
                       {"7z", "a", "-t7z", (release() / "core.7z").string(), "core"}),
              0);
    write_file(dir_.path() / "stage-nm/node_modules.asar_tmp", "packed modules");
    ASSERT_EQ(run_tool(dir_.path() / "stage-nm",
                       {"zip", "-q", (release() / "nm.zip").string(), "node_modules.asar_tmp"}),
              0);
    total_size_ =
        std::to_string(fs::file_size(release() / "core.7z") + fs::file_size(release() / "nm.zip"));
    std::string script = kInstallerScript;
    script.replace(script.find("${EXIT_CODE:-0}"), 15, std::to_string(installer_exit));
    write_file(release() / "setup.sh", script);
    auto md5 = [&](const char* name) { return *services::file_md5(release() / name, false); };
    auto size = [&](const char* name) { return std::to_string(fs::file_size(release() / name)); };
    total_size_ = std::to_string(std::stoull(total_size_) + fs::file_size(release() / "setup.sh"));
    write_file(release() / "latest.yml",
               "version: 3.0.1\n"
               "files:\n"
               "  - url: " +
                   prefix +
                   "setup.sh\n"
                   "    sha512: " +
                   *services::file_sha512(release() / "setup.sh", true) +
                   "\n"
                   "    size: " +
                   size("setup.sh") +
                   "\n"
                   "componments:\n"
                   "  - {role: core, version: 3.0.1, url: " +
                   prefix + "core.7z, md5: " + md5("core.7z") + ", size: " + size("core.7z") +
                   "}\n"
                   "  - {role: node_modules, version: 3.0.1, url: " +
                   prefix + "nm.zip, md5: " + md5("nm.zip") + ", size: " + size("nm.zip") + "}\n");
  }

  InstallRequest request(std::string feed_url) const {
    return {"music",
            "lumora",
            "Demo Product",
            "com.demo.product",
            "corvane",
            std::move(feed_url),
            (dir_.path() / "programs" / "Demo Product").string(),
            true};
  }

  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& payload : shell_->events("install_state_changed")) {
      auto json = nlohmann::json::parse(payload);
      std::string state = json["state"];
      if (out.empty() || out.back() != state) out.push_back(state);
    }
    return out;
  }

  // The flow's own lines, as "LEVEL message"; the download tasks' lines interleave in no
  // fixed order and are left out.
  std::vector<std::string> flow_log() const {
    static constexpr std::string_view kFlowLines[] = {"get config finish",
                                                      "total download size",
                                                      "Download finished",
                                                      "try ",
                                                      "Extracting file",
                                                      "Failed to extract",
                                                      "write components",
                                                      "run installer",
                                                      "command exit status",
                                                      "installer completed",
                                                      "Failed to run installer",
                                                      "Failed to parse yml",
                                                      "offline mode",
                                                      "Failed to download files"};
    std::vector<std::string> out;
    for (const auto& entry : log_.entries()) {
      for (auto prefix : kFlowLines) {
        if (entry.message.starts_with(prefix) && !entry.message.starts_with("try download")) {
          out.push_back(std::string(log::level_name(entry.level)) + " " + entry.message);
          break;
        }
      }
    }
    return out;
  }

  std::shared_ptr<ProgressSink> progress() const {
    return std::make_shared<app::ShellProgress>(shell_);
  }

  std::string size_of(const char* name) const {
    return std::to_string(fs::file_size(release() / name));
  }

  TempDir dir_;
  std::string total_size_ = "0";
  testing::CapturedLog log_{{.target = log::kMain, .debug = true}};
  ScopedEnv appdata_{"APPDATA", roaming().string()};
  ScopedEnv alternate_{"KESTREL_ALTERNATE_HOST", "127.0.0.1:9"};
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
};

TEST_F(InstallFlow, InstallsFromAnOnlineFeedToTheInstallerChild) {
  make_release();
  ReleaseServer server(release());
  auto outcome = install_app(request(server.url("latest.yml")), progress());
  ASSERT_TRUE(outcome) << outcome.error().message();

  EXPECT_EQ(states(), (std::vector<std::string>{"Parsing", "Downloading", "Installing"}));
  auto events = shell_->events("install_state_changed");
  EXPECT_EQ(events[1], R"({"state":"Downloading","role":null,"progress":0.0,"total_bytes":0})");
  EXPECT_EQ(events.back(),
            R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})");

  const fs::path components = data_folder() / "com.demo.product";
  EXPECT_EQ(read_file(components / "core/readme.txt"), "core files\n");
  EXPECT_EQ(read_file(components / "node_modules.asar"), "packed modules");
  EXPECT_FALSE(fs::exists(components / "node_modules.asar_tmp"));
  auto record = nlohmann::json::parse(read_file(data_folder() / "componments.json"));
  EXPECT_EQ(record["core"]["path"], (components / "core").string());
  EXPECT_EQ(record["node_modules"]["path"], (components / "node_modules.asar").string());
  EXPECT_FALSE(record.contains("installer"));

  EXPECT_EQ(read_file(data_folder() / "installer-record.txt"),
            "arg:/S\narg:/createShortcut=true\ndir:" + request("").install_dir + "\n");
  EXPECT_TRUE(fs::is_directory(request("").install_dir));
  EXPECT_TRUE(fs::is_empty(data_folder() / "installer-cache"))
      << "archives and installer are removed";

  const fs::path cache = data_folder() / "installer-cache";
  const std::string install_dir = request("").install_dir;
  EXPECT_EQ(
      flow_log(),
      (std::vector<std::string>{
          "INFO get config finish, version: 3.0.1",
          "DEBUG total download size: " + total_size_,
          "INFO Download finished",
          "INFO try 1/3 terminate process Demo Product.exe ",
          "INFO try 2/3 terminate process Demo Product.exe ",
          "INFO try 3/3 terminate process Demo Product.exe ",
          "INFO Extracting file: " + (cache / "core.7z").string() + " to " + components.string(),
          "INFO Extracting file: " + (cache / "nm.zip").string() + " to " + components.string(),
          "INFO write components.json",
          "INFO run installer command: " + (cache / "setup.sh").string() +
              " /S /createShortcut=true, install dir: " + install_dir,
          "INFO command exit status Some(0)",
          "INFO installer completed",
      }));
}

// Progress that cannot reach the page never stops the run: not the flow's own reports,
// not the download progress task's, not the unpacker's.
TEST_F(InstallFlow, UndeliveredProgressDoesNotStopTheRun) {
  make_release();
  ReleaseServer server(release());
  shell_->fail_from_now();
  auto outcome = install_app(request(server.url("latest.yml")), progress());
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(shell_->calls().empty());
  EXPECT_EQ(read_file(data_folder() / "com.demo.product/core/readme.txt"), "core files\n");
  EXPECT_TRUE(fs::exists(data_folder() / "installer-record.txt"));
}

TEST_F(InstallFlow, ReadsAnOfflineFeedFromItsFolder) {
  make_release(0, "https://elsewhere.example/any/path/");
  auto outcome = install_app(request((release() / "latest.yml").string()), progress());
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(read_file(data_folder() / "com.demo.product/core/bin/tool.txt"),
            std::string(5000, 'c'));
  EXPECT_TRUE(fs::exists(data_folder() / "installer-record.txt"));
}

// An offline installer is checked against its record's digest before it may run: one
// changed after the feed was written fails the run like a download that does not match.
TEST_F(InstallFlow, OfflineInstallerThatDoesNotMatchItsDigestNeverRuns) {
  make_release(0, "https://elsewhere.example/any/path/");
  write_file(release() / "setup.sh",
             read_file(release() / "setup.sh") + "touch \"$(dirname \"$0\")/../tampered\"\n");
  auto outcome = install_app(request((release() / "latest.yml").string()), progress());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "Download failed");
  EXPECT_FALSE(fs::exists(data_folder() / "installer-record.txt"));
  EXPECT_FALSE(fs::exists(data_folder() / "tampered"));
  EXPECT_FALSE(fs::exists(data_folder() / "com.demo.product" / "core"));
}

TEST_F(InstallFlow, FailuresEndTheRunWithTheirMessage) {
  make_release(2);
  ReleaseServer server(release());
  struct Case {
    std::string feed;
    std::function<void()> break_release;
    std::string message;
    std::vector<std::string> states;
    std::vector<std::string> lines;  // the flow's own, each compared as a prefix
  };
  const Case cases[] = {
      {server.url("missing.yml"),
       [] {},
       "Failed to parse yml",
       {"Parsing"},
       {"ERROR Failed to parse yml: get yml info failure"}},
      {"HTTPS://capital.example/latest.yml",
       [] {},
       "Failed to parse yml",
       {"Parsing"},
       {"INFO offline mode, use local yml HTTPS://capital.example/latest.yml",
        "ERROR Failed to parse yml: "}},
      {server.url("latest.yml"),
       [&] { fs::remove(release() / "nm.zip"); },
       "Download failed",
       {"Parsing", "Downloading"},
       {"INFO get config finish, version: 3.0.1",
        "DEBUG total download size: ", "INFO Download finished"}},
  };
  for (const auto& c : cases) {
    shell_ = std::make_shared<testing::RecordingShell>();
    log_.clear();
    c.break_release();
    auto outcome = install_app(request(c.feed), progress());
    ASSERT_FALSE(outcome) << c.feed;
    EXPECT_EQ(outcome.error().message(), c.message);
    EXPECT_EQ(states(), c.states) << c.message;
    auto lines = flow_log();
    ASSERT_EQ(lines.size(), c.lines.size()) << c.message;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << lines[i] << " / " << c.lines[i];
    }
  }
  EXPECT_FALSE(fs::exists(data_folder() / "com.demo.product" / "core"))
      << "nothing is unpacked after a failed download";
}

TEST_F(InstallFlow, InstallerExitCodeDecidesTheOutcome) {
  make_release(2);
  ReleaseServer server(release());
  auto outcome = install_app(request(server.url("latest.yml")), progress());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "installer exit with 2");
  EXPECT_TRUE(fs::exists(data_folder() / "installer-cache" / "setup.sh"))
      << "a failed installer stays for a retry";
  auto lines = flow_log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "INFO command exit status Some(2)");
  EXPECT_EQ(lines.back(), "ERROR Failed to run installer");
}

}  // namespace
}  // namespace ks::install

#include "install/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "install_release.hpp"
#include "install_test_support.hpp"
#include "recording_progress.hpp"
#include "support/captured_log.hpp"
#include "support/pipe_bound.hpp"

namespace ks::install {
namespace {

using namespace testing_support;

class InstallFlow : public InstallRelease {
 protected:
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& report : progress_->reports()) {
      if (out.empty() || out.back() != report.state) out.push_back(report.state);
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

  std::shared_ptr<ProgressSink> progress() const { return progress_; }

  std::string size_of(const char* name) const {
    return std::to_string(fs::file_size(release() / name));
  }

  testing::CapturedLog log_{{.target = log::kMain, .debug = true}};
  std::shared_ptr<RecordingProgress> progress_ = std::make_shared<RecordingProgress>();
};

TEST_F(InstallFlow, InstallsFromAnOnlineFeedToTheInstallerChild) {
  make_release();
  ReleaseServer server(release());
  auto outcome = install_app(request(server.url("latest.yml")), progress());
  ASSERT_TRUE(outcome) << outcome.error().message();

  EXPECT_EQ(states(), (std::vector<std::string>{"Parsing", "Downloading", "Installing"}));
  auto reports = progress_->reports();
  EXPECT_EQ(reports[1], (RecordingProgress::Report{"Downloading", std::nullopt, 0.0, 0}));
  EXPECT_EQ(reports.back(),
            (RecordingProgress::Report{"Installing", "installer", std::nullopt, std::nullopt}));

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

// The user may also keep an archive elsewhere and link it into the release folder.
TEST_F(InstallFlow, ReadsAnOfflineFeedFromItsFolder) {
  make_release(0, "https://elsewhere.example/any/path/");
  struct Layout {
    std::string name;
    std::function<void()> make;
  };
  const Layout layouts[] = {
      {"archive in the folder", [] {}},
      {"link to the archive elsewhere",
       [&] {
         fs::rename(release() / "core.7z", dir_.path() / "core.7z");
         fs::create_symlink(dir_.path() / "core.7z", release() / "core.7z");
       }},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    layout.make();
    auto outcome = install_app(request((release() / "latest.yml").string()), progress());
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(read_file(data_folder() / "com.demo.product/core/bin/tool.txt"),
              std::string(5000, 'c'));
    EXPECT_TRUE(fs::exists(data_folder() / "installer-record.txt"));
    fs::remove_all(data_folder());
  }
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

// A component of an offline release that is a pipe must not hold the run on "Downloading",
// and one larger than its feed says is refused before it is all copied: the copy fails
// with its reason, the run fails as a download does, and the download folder keeps nothing
// of that component.
TEST_F(InstallFlow, OfflineComponentThatIsNoRegularFileOfItsSizeFailsTheDownload) {
  make_release(0, "https://elsewhere.example/any/path/");
  const fs::path core = release() / "core.7z";
  const std::string archive = read_file(core);
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string error;
  };
  const Case cases[] = {
      {"pipe",
       [&] {
         fs::remove(core);
         ASSERT_EQ(::mkfifo(core.c_str(), 0600), 0);
       },
       "the component file is not a regular file"},
      {"larger than stated",
       [&] {
         fs::remove(core);
         write_file(core, archive + "trailing bytes");
       },
       "the component file is larger than the " + std::to_string(archive.size()) +
           " bytes its feed states"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    c.make();
    auto outcome = ks::testing::within_pipe_bound(core, "the install", [&] {
      return install_app(request((release() / "latest.yml").string()), progress());
    });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Download failed");
    const auto copy_lines = log_.messages_starting_with("copy " + core.string());
    EXPECT_EQ(copy_lines,
              (std::vector<std::string>{"copy " + core.string() + " error: " + c.error}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_folder() / "installer-cache" / "core")))
        << "the failed copy left a file in the download folder";
    EXPECT_FALSE(fs::exists(data_folder() / "installer-record.txt"));
  }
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
    progress_ = std::make_shared<RecordingProgress>();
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

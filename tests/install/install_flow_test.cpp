/*
 * Runs install_app end to end against releases built by the InstallRelease fixture. Each release
 * is served by a local ReleaseServer over HTTP or HTTPS, or read from a local feed path. Tests
 * check the outcome's error text, the sequence of progress states, what was unpacked and recorded
 * under the data folder, and what the installer child wrote. They also check the main log reduced
 * to the flow's own lines. Failure cases cover a dead or missing feed, a stale digest with a
 * fallback host, tampered, piped or oversized offline files, a missing download and a nonzero
 * installer exit.
 */
#include "install/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "install_release.hpp"
#include "install_test_support.hpp"
#include "recording_progress.hpp"
#include "services/digest.hpp"
#include "support/captured_log.hpp"
#include "support/pipe_bound.hpp"

namespace ks::install {
namespace {

using namespace testing_support;

class InstallFlow : public InstallRelease {
 protected:
  // Consecutive reports with the same state collapse into one entry, so a run reads as its stages,
  // such as Parsing, Downloading, Installing.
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
        // The "try download" exclusion drops the download tasks' lines, which share the "try "
        // prefix kept for the terminate-process attempts.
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

  // Captures main-target lines including DEBUG for the whole test; tests that run several cases
  // clear it between runs.
  testing::CapturedLog log_{{.target = log::kMain, .debug = true}};
  // Held in a shared_ptr because install_app takes the sink that way;
  // FailuresEndTheRunWithTheirMessage replaces it per case so each case's states start empty.
  std::shared_ptr<RecordingProgress> progress_ = std::make_shared<RecordingProgress>();
};

TEST_F(InstallFlow, InstallsFromAnOnlineFeedToTheInstallerChild) {
  make_release();
  ReleaseServer server(release());
  // request builds an InstallRequest for a feed address; request("") below is used only for its
  // install_dir.
  auto outcome = install_app(request(server.url("latest.yml")), progress());
  ASSERT_TRUE(outcome) << outcome.error().message();

  EXPECT_EQ(states(), (std::vector<std::string>{"Parsing", "Downloading", "Installing"}));
  auto reports = progress_->reports();
  // The second report opens Downloading with no role, at 0 percent and a total of 0.
  EXPECT_EQ(reports[1], (RecordingProgress::Report{"Downloading", std::nullopt, 0.0, 0}));
  // The last report names the installer role and carries neither percent nor total.
  EXPECT_EQ(reports.back(),
            (RecordingProgress::Report{"Installing", "installer", std::nullopt, std::nullopt}));

  // Components unpack under data_folder()/com.demo.product, while componments.json sits directly
  // in data_folder().
  const fs::path components = data_folder() / "com.demo.product";
  EXPECT_EQ(read_file(components / "core/readme.txt"), "core files\n");
  EXPECT_EQ(read_file(components / "node_modules.asar"), "packed modules");
  EXPECT_FALSE(fs::exists(components / "node_modules.asar_tmp"));
  auto record = nlohmann::json::parse(read_file(data_folder() / "componments.json"));
  EXPECT_EQ(record["core"]["path"], (components / "core").string());
  EXPECT_EQ(record["node_modules"]["path"], (components / "node_modules.asar").string());
  EXPECT_FALSE(record.contains("installer"));

  // The installer child's record shows the two arguments it received and the install dir it was
  // given.
  EXPECT_EQ(read_file(data_folder() / "installer-record.txt"),
            "arg:/S\narg:/createShortcut=true\ndir:" + request("").install_dir + "\n");
  EXPECT_TRUE(fs::is_directory(request("").install_dir));
  EXPECT_TRUE(fs::is_empty(data_folder() / "installer-cache"))
      << "archives and installer are removed";

  const fs::path cache = data_folder() / "installer-cache";
  const std::string install_dir = request("").install_dir;
  // Three attempts to end the product's process come before extraction. The archives unpack in
  // feed order, then components.json is written and the installer runs with its arguments, and its
  // exit status is logged as Some(0).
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

// The fallback feed on the alternate host, over HTTPS, serves a run twice: as its feed when
// the feed address is dead, its relative addresses then leading there for every file; and
// to the download tasks, whose alternate digest it gives when the feed's own went stale.
TEST_F(InstallFlow, TheFallbackFeedOnTheAlternateHostServesTheFeedAndTheDownloads) {
  make_release();
  // The certificate made for the loopback host is trusted through KESTREL_CA_FILE, so the backup
  // server can serve over HTTPS.
  const auto certificate = testing::make_loopback_certificate(dir_.path() / "tls");
  testing::ScopedEnv authorities("KESTREL_CA_FILE", certificate.certificate.string());
  // The same release, whose feed states a digest of nm.zip that no longer matches it.
  const fs::path stale = dir_.path() / "stale";
  fs::copy(release(), stale);
  const std::string good_md5 = *services::file_md5(release() / "nm.zip", false);
  std::string feed = read_file(stale / "latest.yml");
  // The copied feed gets a digest for nm.zip of the same length that does not match the file, so
  // downloading it from stale_server fails its check.
  feed.replace(feed.find(good_md5), good_md5.size(), std::string(32, '0'));
  write_file(stale / "latest.yml", feed);
  ReleaseServer stale_server(stale);

  struct Case {
    const char* name;
    std::string feed_url;
    bool feed_from_fallback;  // else only the alternate digest comes from there
  };
  const Case cases[] = {
      {"dead feed address", testing::closed_loopback_url("/latest.yml"), true},
      {"stale digest in the feed", stale_server.url("latest.yml"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A brand of its own keeps each run's fallback address out of the feed cache, which
    // lives as long as the process.
    static int runs = 0;
    InstallRequest run = request(c.feed_url);
    run.brand = "corvane-" + std::to_string(++runs);
    // The fallback feed is served only under a folder named from the brand, at the host that
    // KESTREL_ALTERNATE_HOST names.
    const std::string folder = "/config/win/music/lumora/" + run.brand + "/";
    ReleaseServer backup(release(), folder, &certificate);
    testing::ScopedEnv host("KESTREL_ALTERNATE_HOST", backup.authority());
    // A parser-target capture catches the "try to use" line naming the fallback feed, which the
    // main-target capture does not see.
    testing::CapturedLog parser_log{{.target = log::kParser}};
    // Each case starts with an empty log and no data folder, so the second run downloads
    // everything again.
    log_.clear();
    fs::remove_all(data_folder());

    auto outcome = install_app(run, progress());
    ASSERT_TRUE(outcome) << outcome.error().message();

    // paths() lists each path the backup was asked for; comparing as a set ignores order and
    // repeats.
    const auto asked = backup.paths();
    std::set<std::string> expected_paths = {folder + "latest.yml"};
    std::vector<std::string> fallback_lines;
    std::vector<std::string> alternate_digests;
    // When the feed came from the fallback, its relative addresses bring all three files from
    // there too. Otherwise only the feed is fetched there, for node_modules' alternate digest.
    if (c.feed_from_fallback) {
      expected_paths.insert({folder + "core.7z", folder + "nm.zip", folder + "setup.sh"});
      fallback_lines.push_back("try to use " + backup.url("latest.yml"));
    } else {
      alternate_digests.push_back("node_modules get md5 from alternate url: " + good_md5);
    }
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), expected_paths);
    EXPECT_EQ(parser_log.messages_starting_with("try to use"), fallback_lines);
    EXPECT_EQ(log_.messages_starting_with("node_modules get md5"), alternate_digests);
    // Either way node_modules ends up as the packed modules, so the alternate digest let the stale
    // feed's download pass its check.
    EXPECT_EQ(read_file(data_folder() / "com.demo.product/node_modules.asar"), "packed modules");
    EXPECT_TRUE(fs::exists(data_folder() / "installer-record.txt"));
  }
}

// The user may also keep an archive elsewhere and link it into the release folder.
TEST_F(InstallFlow, ReadsAnOfflineFeedFromItsFolder) {
  // A local feed path puts the run in offline mode, where files come from the feed's own folder
  // rather than from the stated base address.
  make_release(0, "https://elsewhere.example/any/path/");
  struct Layout {
    std::string name;
    std::function<void()> make;
  };
  const Layout layouts[] = {
      {"archive in the folder", [] {}},
      {"link to the archive elsewhere",
       [&] {
         // The archive moves out of the release folder and a symbolic link takes its place, which
         // the offline copy has to follow.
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
    // Removed so the next layout installs from scratch.
    fs::remove_all(data_folder());
  }
}

// An offline installer is checked against its record's digest before it may run: one
// changed after the feed was written fails the run like a download that does not match.
TEST_F(InstallFlow, OfflineInstallerThatDoesNotMatchItsDigestNeverRuns) {
  make_release(0, "https://elsewhere.example/any/path/");
  // The appended line changes the script's digest; had the script run, it would have created
  // data_folder()/tampered.
  write_file(release() / "setup.sh",
             read_file(release() / "setup.sh") + "touch \"$(dirname \"$0\")/../tampered\"\n");
  auto outcome = install_app(request((release() / "latest.yml").string()), progress());
  ASSERT_FALSE(outcome);
  // A mismatched offline installer fails the run as a download does, before any component is
  // unpacked.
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
         // A FIFO with no writer would block a reader that opened it, holding the run on
         // Downloading.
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
    // Exactly one copy line for core.7z is expected, and it carries the copy's own reason even
    // though the run reports only "Download failed".
    const auto copy_lines = log_.messages_starting_with("copy " + core.string());
    EXPECT_EQ(copy_lines,
              (std::vector<std::string>{"copy " + core.string() + " error: " + c.error}));
    // symlink_status counts even a dangling link as present, where exists() on a followed status
    // would not.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_folder() / "installer-cache" / "core")))
        << "the failed copy left a file in the download folder";
    EXPECT_FALSE(fs::exists(data_folder() / "installer-record.txt"));
  }
}

TEST_F(InstallFlow, FailuresEndTheRunWithTheirMessage) {
  // make_release(2) makes the installer exit with 2, though none of these cases reach the
  // installer.
  make_release(2);
  ReleaseServer server(release());
  struct Case {
    std::string feed;
    std::function<void()> break_release;
    std::string message;
    std::vector<std::string> states;
    std::vector<std::string> lines;  // the flow's own, each compared as a prefix
  };
  // A missing feed on the server fails at Parsing. A feed address with its scheme in capitals is
  // taken as a local file, logs offline mode and fails to parse. A removed nm.zip fails after
  // Downloading.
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
  // Each case gets a fresh recorder and an empty log. The nm.zip removal stays in the shared
  // release, so that case has to come last.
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
      // Lines compare as prefixes because sizes and error details vary from run to run.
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
  // A nonzero installer exit is an error naming the code, and the installer file stays in the
  // download folder.
  EXPECT_EQ(outcome.error().message(), "installer exit with 2");
  EXPECT_TRUE(fs::exists(data_folder() / "installer-cache" / "setup.sh"))
      << "a failed installer stays for a retry";
  auto lines = flow_log();
  ASSERT_GE(lines.size(), 2u);
  // The exit status line comes just before the error, as the last two flow lines.
  EXPECT_EQ(lines[lines.size() - 2], "INFO command exit status Some(2)");
  EXPECT_EQ(lines.back(), "ERROR Failed to run installer");
}

}  // namespace
}  // namespace ks::install

/*
 * Tests the component stage of an install with real zip archives. InstallingScale maps each
 * archive's unpacked share onto the Installing percentage. non_installer_components drops the
 * installer record, and extract_components unpacks each archive from the download folder into the
 * components folder and then deletes it. write_components_json records the result. The Components
 * fixture builds archives in a temporary folder and turns the recorded progress reports into
 * events, and the tests compare files, events, log lines and JSON text exactly.
 */
#include "install/components.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "install_test_support.hpp"
#include "recording_progress.hpp"

namespace ks::install {
namespace {

using namespace testing_support;

// One Installing report reduced to role, percentage and total; the defaulted == and PrintTo let
// gtest compare and print whole event sequences.
struct Event {
  std::string role;
  double progress;
  std::uint64_t total;
  friend bool operator==(const Event&, const Event&) = default;
  friend void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.role << ", " << e.progress << ", " << e.total << "}";
  }
};

class Components : public ::testing::Test {
 protected:
  fs::path components() const { return dir_.path() / "components"; }
  fs::path downloads() const { return dir_.path() / "installer-cache"; }

  void SetUp() override {
    fs::create_directories(components());
    fs::create_directories(downloads());
  }

  // A zip archive in the download folder made from `files` (relative path to content).
  InstalledComponent archive(const std::string& role, std::uint64_t size,
                             const std::vector<std::pair<std::string, std::string>>& files,
                             const std::string& name = "") {
    // Numbering each staging folder with made_ keeps one archive's files out of the next.
    fs::path staging = dir_.path() / ("staging-" + std::to_string(made_++));
    for (const auto& [path, content] : files) write_file(staging / path, content);
    fs::path file = downloads() / (name.empty() ? role + ".zip" : name);
    // Zipping "." from inside the staging folder stores entries by relative path, so
    // "app/main.dll" unpacks to components()/app/main.dll.
    EXPECT_EQ(run_tool(staging, {"zip", "-q", "-r", file.string(), "."}), 0);
    // The size passed in, not the zip's real size, is what weights this component's progress.
    return {role, "1.2.3", size, "0123abcd", file.string()};
  }

  // Any report that is not in the Installing state, or that lacks a role, percent or total, fails
  // the test instead of becoming an event.
  std::vector<Event> events() const {
    std::vector<Event> out;
    for (const auto& report : progress_.reports()) {
      EXPECT_EQ(report.state, "Installing");
      if (!report.role || !report.percent || !report.total_bytes) {
        ADD_FAILURE() << "an unpacking report without its place on the scale";
        continue;
      }
      out.push_back({*report.role, *report.percent, *report.total_bytes});
    }
    return out;
  }

  Status extract(const std::vector<InstalledComponent>& records) {
    return extract_components(non_installer_components(records), components(), progress_);
  }

  TempDir dir_;
  int made_ = 0;
  RecordingProgress progress_;
};

// The unpacker reports only the share of its archive written; these are the percentages
// the page has always been sent for such shares.
TEST(InstallingScale, PlacesEachComponentOnTheRunsScale) {
  // 200 bytes on a 90-point scale: 20 unpacked opens at 20/200*90 = 9, and a fully written 30-byte
  // component adds 30*90/200 = 13.5, giving 22.5.
  InstallingScale scale(200, 90.0);
  EXPECT_EQ(scale.unpacked(), 0.0);
  scale.add_unpacked(20);
  EXPECT_EQ(scale.within(30, 1.0), 22.5);
  EXPECT_EQ(scale.within(30, 0.0), 9.0);
  EXPECT_EQ(scale.grand(), 200u);

  InstallingScale half(100, 90.0);
  EXPECT_EQ(half.within(50, 1.0), 45.0);
  // Nine whole chunks of a megabyte written of a 10 MB archive, as a large zip entry
  // reports them.
  EXPECT_EQ(half.within(50, 0.9437184), 42.467327999999995);
  half.add_unpacked(10);
  EXPECT_EQ(half.within(40, 1.0), 45.0);
  // After 10 of 100 bytes the opening share is 9, and 100*0.25*90/100 = 22.5 more gives 31.5.
  EXPECT_EQ(half.within(100, 0.25), 31.5);
}

// The opening share divides first and the share within a component multiplies first, and
// the two round differently: a first component of 7 of 10 bytes closes at 63 and the next
// opens at 62.99999999999999.
TEST(InstallingScale, OpeningShareDividesFirst) {
  InstallingScale scale(10, 90.0);
  EXPECT_EQ(scale.within(7, 1.0), 63.0);
  scale.add_unpacked(7);
  EXPECT_EQ(scale.unpacked(), 62.99999999999999);
  // With no share of the next component, within still works from whole bytes, (7+0)*90/10 = 63.
  // The opening value is 0.7*90, which lands just below 63.
  EXPECT_EQ(scale.within(3, 0.0), 63.0);
}

TEST(InstallingScale, RunWithoutBytesOpensAtZeroAndHasNoFinitePlace) {
  // unpacked() must treat a zero total as 0, since 0/0 would not be finite. within divides by the
  // zero total and gives a value that is not finite.
  InstallingScale scale(0, 90.0);
  EXPECT_EQ(scale.unpacked(), 0.0);
  EXPECT_FALSE(std::isfinite(scale.within(0, 1.0)));
}

TEST(NonInstallerComponents, KeepsOrderAndDropsExactlyTheInstallerRole) {
  // The match is exact and case-sensitive: "Installer" and "installer " stay, both plain
  // "installer" records go, and the sizes show which records survive.
  std::vector<InstalledComponent> results{
      {"installer", "", 1, "", {}},    {"app", "", 2, "", {}},       {"Installer", "", 3, "", {}},
      {"node_modules", "", 4, "", {}}, {"installer", "", 5, "", {}}, {"installer ", "", 6, "", {}},
  };
  std::vector<std::uint64_t> sizes;
  for (const InstalledComponent& c : non_installer_components(results)) sizes.push_back(c.size);
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{2, 3, 4, 6}));
  EXPECT_TRUE(non_installer_components({}).empty());
}

TEST_F(Components, UnpacksInOrderWithWeightedEventsAndDeletesArchives) {
  auto a = archive("app", 30, {{"app/main.dll", "main"}});
  auto b = archive("res", 70, {{"res/pic.png", std::string(5000, 'p')}});
  CapturedLog log({.target = log::kMain, .debug = true});
  // Sizes 30 and 70 of 100 on the 90-point scale place app from 0 to 27 and res from 27 to 27 +
  // 70*90/100 = 90, the values in the events below.
  ASSERT_TRUE(extract({a, b}));

  EXPECT_EQ(read_file(components() / "app" / "main.dll"), "main");
  EXPECT_EQ(read_file(components() / "res" / "pic.png"), std::string(5000, 'p'));
  EXPECT_FALSE(fs::exists(*a.path));
  EXPECT_FALSE(fs::exists(*b.path));
  // Each component opens with the share already done; its one-chunk archive then reports
  // the share including it, once for the chunk and once more as the zip's closing event.
  EXPECT_EQ(events(), (std::vector<Event>{{"app", 0.0, 100},
                                          {"app", 27.0, 100},
                                          {"app", 27.0, 100},
                                          {"res", 27.0, 100},
                                          {"res", 90.0, 100},
                                          {"res", 90.0, 100}}));
  // Each archive logs its start at INFO, then DEBUG lines for the finished unpack and for the
  // removed archive, one archive after the other.
  EXPECT_EQ(log.leveled(), (std::vector<std::string>{
                               "INFO Extracting file: " + *a.path + " to " + components().string(),
                               "DEBUG Extracted file", "DEBUG Removed zip file",
                               "INFO Extracting file: " + *b.path + " to " + components().string(),
                               "DEBUG Extracted file", "DEBUG Removed zip file"}));
}

TEST_F(Components, OldComponentFolderIsReplacedOthersStay) {
  write_file(components() / "app" / "old-only.dll", "old");
  write_file(components() / "app" / "main.dll", "old main");
  write_file(components() / "other" / "keep.txt", "keep");
  write_file(components() / "loose.txt", "loose");
  auto a = archive("app", 10, {{"app/main.dll", "new main"}});
  CapturedLog log({.target = log::kMain, .debug = true});
  // Extracting a role first removes that role's whole folder, so a file only in the old version
  // disappears. Sibling folders and loose files stay, and the removal is the first line logged.
  ASSERT_TRUE(extract({a}));
  EXPECT_FALSE(fs::exists(components() / "app" / "old-only.dll"));
  EXPECT_EQ(read_file(components() / "app" / "main.dll"), "new main");
  EXPECT_EQ(read_file(components() / "other" / "keep.txt"), "keep");
  EXPECT_EQ(read_file(components() / "loose.txt"), "loose");
  EXPECT_EQ(log.leveled().front(), "DEBUG removing old component dir: app");
}

TEST_F(Components, RolesThatAreNoPlainFolderNameStopBeforeAnythingIsTouched) {
  // One sentinel beside components() and one inside it show that no role reached outside its
  // folder or removed anything.
  write_file(dir_.path() / "sentinel" / "file", "outside");
  write_file(components() / "sentinel", "inside");
  // Each role is empty, a dot name, holds a separator or drive prefix, or is absolute, so none is
  // a single plain folder name under components().
  for (std::string role : {"", ".", "..", "../sentinel", "a/b", "a\\b", "C:x", "/tmp"}) {
    SCOPED_TRACE(role);
    // bad.zip is made afresh each round and deleted at its end, because a refused role leaves the
    // archive in place.
    auto bad = archive("x", 10, {{"x/f", "f"}}, "bad.zip");
    bad.role = role;
    auto result = extract({bad});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("invalid component role"), std::string::npos);
    EXPECT_TRUE(fs::exists(*bad.path));
    EXPECT_FALSE(fs::exists(components() / "x"));
    fs::remove(*bad.path);
  }
  EXPECT_EQ(read_file(dir_.path() / "sentinel" / "file"), "outside");
  EXPECT_EQ(read_file(components() / "sentinel"), "inside");
}

TEST_F(Components, FailedUnpackStopsAndLeavesTheRemainingArchives) {
  auto good = archive("app", 10, {{"app/a", "a"}});
  // A .7z path holding plain text, which the unpacker reports as "Unknown file format.".
  InstalledComponent broken{"broken", "1", 10, "x", (downloads() / "broken.7z").string()};
  write_file(*broken.path, "this is no archive");
  auto later = archive("later", 10, {{"later/b", "b"}});
  CapturedLog log({.target = log::kMain, .debug = true});
  // Archives are taken in order and the first failure stops the run. The earlier component stays
  // unpacked, the broken and later archives are left in the download folder, and the later one is
  // never unpacked.
  auto result = extract({good, broken, later});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Unknown file format.");
  EXPECT_TRUE(fs::exists(components() / "app" / "a"));
  EXPECT_TRUE(fs::exists(*broken.path));
  EXPECT_TRUE(fs::exists(*later.path));
  EXPECT_FALSE(fs::exists(components() / "later"));
  EXPECT_EQ(log.leveled().back(), "INFO Failed to extract file: Unknown file format.");
}

TEST_F(Components, NodeModulesPackageIsMovedIntoPlace) {
  write_file(components() / "node_modules.asar", "older package");
  // The archive holds node_modules.asar_tmp, which after unpacking is renamed over the older
  // node_modules.asar; that rename is the last line logged.
  auto modules = archive("node_modules", 10, {{"node_modules.asar_tmp", "new package"}});
  CapturedLog log({.target = log::kMain, .debug = true});
  ASSERT_TRUE(extract({modules}));
  EXPECT_EQ(read_file(components() / "node_modules.asar"), "new package");
  EXPECT_FALSE(fs::exists(components() / "node_modules.asar_tmp"));
  EXPECT_EQ(log.leveled().back(), "DEBUG rename node_modules.asar_tmp to node_modules.asar");

  // The record then points node_modules at the .asar file rather than at a folder.
  ASSERT_TRUE(write_components_json(dir_.path() / "componments.json", components(),
                                    non_installer_components({modules})));
  auto json = nlohmann::json::parse(read_file(dir_.path() / "componments.json"));
  EXPECT_EQ(json["node_modules"]["path"], (components() / "node_modules.asar").string());
}

TEST_F(Components, NodeModulesFolderStaysAFolder) {
  auto modules = archive("node_modules", 10, {{"node_modules/lib/index.js", "js"}});
  ASSERT_TRUE(extract({modules}));
  // When the archive holds a node_modules folder instead, no .asar file appears and the record
  // points at the folder.
  EXPECT_FALSE(fs::exists(components() / "node_modules.asar"));
  ASSERT_TRUE(write_components_json(dir_.path() / "componments.json", components(),
                                    non_installer_components({modules})));
  auto json = nlohmann::json::parse(read_file(dir_.path() / "componments.json"));
  EXPECT_EQ(json["node_modules"]["path"], (components() / "node_modules").string());
}

TEST_F(Components, SameRoleTwiceKeepsTheLaterOne) {
  auto first = archive("app", 10, {{"app/first.dll", "1"}}, "first.zip");
  auto second = archive("app", 20, {{"app/second.dll", "2"}}, "second.zip");
  second.version = "2.0.0";
  // Both records have role app: the second unpack replaces the first one's folder, and the record
  // keeps a single app entry with the second's version and size.
  ASSERT_TRUE(extract({first, second}));
  EXPECT_FALSE(fs::exists(components() / "app" / "first.dll"));
  EXPECT_TRUE(fs::exists(components() / "app" / "second.dll"));
  ASSERT_TRUE(write_components_json(dir_.path() / "componments.json", components(),
                                    non_installer_components({first, second})));
  auto json = nlohmann::json::parse(read_file(dir_.path() / "componments.json"));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json["app"]["version"], "2.0.0");
  EXPECT_EQ(json["app"]["size"], 20);
}

TEST_F(Components, EmptyListEmitsNothingAndRecordsAnEmptyObject) {
  // An empty list succeeds without any progress report, and its record file is just "{}".
  ASSERT_TRUE(extract({}));
  EXPECT_TRUE(events().empty());
  ASSERT_TRUE(write_components_json(dir_.path() / "componments.json", components(), {}));
  EXPECT_EQ(read_file(dir_.path() / "componments.json"), "{}");
}

TEST_F(Components, ZeroSizedComponentsReportNoShareYet) {
  auto a = archive("app", 0, {{"app/x", "x"}});
  ASSERT_TRUE(extract({a}));
  // With a total of zero bytes, the first report still carries the role and total at 0 percent
  // rather than a value that is not finite.
  auto reports = progress_.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), (RecordingProgress::Report{"Installing", "app", 0.0, 0}));
}

TEST_F(Components, RecordFileIsCompactInKeyOrderAndSkipsTheInstaller) {
  std::vector<InstalledComponent> results{
      {"app", "1.0.0", 1234, "d41d8cd98f00b204e9800998ecf8427e", "/downloads/app.7z"},
      {"installer", "1.0.0", 99, "sha", "/downloads/setup.exe"},
  };
  fs::path file = dir_.path() / "componments.json";
  // The longer existing text checks that the writer replaces the file instead of overwriting its
  // start.
  write_file(file, "an older, longer record file that must not leave a tail");
  ASSERT_TRUE(write_components_json(file, components(), non_installer_components(results)));
  // The output is compact, with members role, version, size, md5 and path in that order. path is
  // built from components() and the role, not from the download path, and the installer entry is
  // absent.
  EXPECT_EQ(read_file(file), R"({"app":{"role":"app","version":"1.0.0","size":1234,)"
                             R"("md5":"d41d8cd98f00b204e9800998ecf8427e","path":")" +
                                 (components() / "app").string() + R"("}})");
}

// Each way the record file cannot be written reaches the caller as its own error; one
// that the record's text causes leaves an older record as it was.
TEST_F(Components, RecordFileErrorsPassUp) {
  const fs::path missing = dir_.path() / "missing" / "componments.json";
  const fs::path record = dir_.path() / "componments.json";
  write_file(record, "older record");
  // Builds the expected message of a file-system error: the system text for the error kind, a
  // colon and the path.
  const auto system_error = [](std::errc kind, const fs::path& path) {
    return std::make_error_code(kind).message() + ": " + path.string();
  };
  struct Case {
    const char* name;
    fs::path file;
    std::string version;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a folder that does not exist", missing, "1",
       system_error(std::errc::no_such_file_or_directory, missing)},
      {"a folder where the file goes", dir_.path(), "1",
       system_error(std::errc::is_a_directory, dir_.path())},
      {"a version that is no UTF-8", record, "1\xff",
       "[json.exception.type_error.316] invalid UTF-8 byte at index 1: 0xFF"},
  };
  // Each case fails with its own message; the UTF-8 case shows the JSON library's exception text
  // passed up unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InstalledComponent> results{{"app", c.version, 1, "m", "/x"}};
    auto written = write_components_json(c.file, components(), non_installer_components(results));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), c.error);
  }
  // The writer creates no missing parent folder, and the encoding failure leaves the older
  // record's text as it was.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_EQ(read_file(record), "older record");
}

}  // namespace
}  // namespace ks::install

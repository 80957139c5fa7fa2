#include "app/page_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/process_args.hpp"
#include "platform/sessions.hpp"
#include "support/captured_log.hpp"
#include "support/child_role.hpp"
#include "support/file_contents.hpp"
#include "support/recording_shell.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace ks::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::CapturedLog;
using testing::ScopedEnv;
using testing::TempDir;

std::string main_info(const std::string& message) {
  return "kestrel_setup|INFO|" + message;
}

using ks::testing::read_file;

std::vector<std::string> main_lines(const CapturedLog& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.lines()) {
    if (line.starts_with("kestrel_setup|")) lines.push_back(line);
  }
  return lines;
}

// init reads the machine through these variables; each test points them at its own folder.
class InitCommand : public ::testing::Test {
 protected:
  void TearDown() override { set_process_args({}); }

  TempDir dir;
  ScopedEnv local{"LOCALAPPDATA", dir.path().string()};
  ScopedEnv program_files{"PROGRAMFILES", (dir / "Programs").string()};
  ScopedEnv trace{"TRACE_URL", std::nullopt};
};

struct SourceCase {
  const char* label;
  std::vector<std::string> args;
  std::optional<std::string> source;
};

TEST_F(InitCommand, SourceOptionRule) {
  const SourceCase cases[] = {
      {"absent", {"/opt/setup"}, std::nullopt},
      {"last argument", {"/opt/setup", "--source"}, std::nullopt},
      {"followed by an option", {"/opt/setup", "--source", "--debug"}, "--debug"},
      {"first of two", {"/opt/setup", "--source", "ad", "--source", "mail"}, "ad"},
      {"other letter case", {"/opt/setup", "--SOURCE", "ad"}, std::nullopt},
      {"empty value", {"/opt/setup", "--source", ""}, ""},
      {"not a whole argument", {"/opt/setup", "--source=ad"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_process_args(c.args);
    CapturedLog log;
    const Json answer = Json::parse(init("Lumora", "Corvane", "com.corvane.lumora"));
    std::vector<std::string> keys;
    for (const auto& item : answer.items()) keys.push_back(item.key());
    std::vector<std::string> expected_keys = {"systemInfo", "installDir", "deviceId", "env"};
    if (c.source) expected_keys.push_back("source");
    EXPECT_EQ(keys, expected_keys);
    if (c.source) {
      EXPECT_EQ(answer["source"], *c.source);
    }
    const auto lines = main_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], main_info("start init installer app, " +
                                  (c.source ? Json(*c.source).dump() : std::string("null")) +
                                  ", {\"traceURL\":\"\"}"));
  }
}

TEST_F(InitCommand, AnswerIsCompactAndCarriesTheMachineFacts) {
  set_process_args({"/opt/setup"});
  const std::string text = init("Lumora \xC3\xA5", "Corvane", "com.corvane.lumora");
  const Json answer = Json::parse(text);
  EXPECT_EQ(text, answer.dump());  // compact, non-ASCII written as it is
  EXPECT_NE(text.find("Lumora \xC3\xA5"), std::string::npos);
  EXPECT_TRUE(answer["systemInfo"].get<std::string>().starts_with("os: Linux "));
  EXPECT_EQ(answer["installDir"], (dir / "Programs" / "Corvane" / "Lumora \xC3\xA5").string());
  EXPECT_EQ(answer["deviceId"], read_file(dir / "_LOCAL_GUID"));
  EXPECT_EQ(answer["env"], Json::parse(R"({"traceURL":""})"));
}

TEST_F(InitCommand, TraceUrlFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::string trace_url;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"https://t.example/trace.html?a=1&b=2", "https://t.example/trace.html?a=1&b=2"},
      {"", ""},
      {"https://t.example/\xFF", ""}};
  set_process_args({"/opt/setup"});
  for (const auto& c : cases) {
    ScopedEnv trace_url("TRACE_URL", c.value);
    CapturedLog log;
    const Json answer = Json::parse(init("Lumora", "Corvane", ""));
    EXPECT_EQ(answer["env"]["traceURL"], c.trace_url);
    EXPECT_EQ(main_lines(log).back(),
              main_info("start init installer app, null, " + answer["env"].dump()));
  }
}

TEST_F(InitCommand, ArgumentsAreLoggedAsAQuotedList) {
  set_process_args({"C:\\Program Files\\setup.exe", "--source", "say \"hi\"", "\xFF"});
  CapturedLog log;
  const Json answer = Json::parse(init("Lumora", "Corvane", ""));
  EXPECT_EQ(main_lines(log).front(),
            main_info(R"(args: ["C:\\Program Files\\setup.exe", "--source", "say \"hi\"", ")"
                      "\xEF\xBF\xBD\"]"));
  EXPECT_EQ(answer["source"], "say \"hi\"");
}

// The log shows every address of the command line and the tracking address with the
// password masked, also an address given as an option's value after "="; the page still gets the
// tracking address it has to load.
TEST_F(InitCommand, PasswordsOfLoggedAddressesAreMasked) {
  set_process_args({"/opt/setup", "--feed-url", "http://user:s3cret@feed.example/latest.yml",
                    "--feed-url=https://user:s3cret@feed.example/", "--source", "user:word@ad",
                    "-x=http://user:s3cret@h/"});
  ScopedEnv trace_url("TRACE_URL", "https://user:s3cret@t.example/trace?x=a:b@c");
  CapturedLog log;
  const Json answer = Json::parse(init("Lumora", "Corvane", ""));
  EXPECT_EQ(answer["env"]["traceURL"], "https://user:s3cret@t.example/trace?x=a:b@c");
  EXPECT_EQ(answer["source"], "user:word@ad");
  EXPECT_EQ(main_lines(log),
            (std::vector<std::string>{
                main_info(R"(args: ["/opt/setup", "--feed-url", )"
                          R"("http://user:***@feed.example/latest.yml", )"
                          R"("--feed-url=https://user:***@feed.example/", "--source", )"
                          R"("user:word@ad", "-x=http://user:***@h/"])"),
                main_info(R"(start init installer app, "user:word@ad", )"
                          R"({"traceURL":"https://user:***@t.example/trace?x=a:b@c"})")}));
}

// The log keeps a record on one line by rewriting some characters ("\u{2028}"), which would
// leave the JSON of the start line no JSON; the line writes them as JSON's own escapes, and
// the page still gets the texts as they are.
TEST_F(InitCommand, TheStartLinesJsonStaysJsonInTheLog) {
  const std::string source =
      "a\u2028b\u2029c\u0085d\x7F"
      "e\u00e9";
  const std::string trace = "https://t.example/\u2028\u0080";
  set_process_args({"/opt/setup", "--source", source});
  ScopedEnv trace_url("TRACE_URL", trace);
  CapturedLog log;
  const Json answer = Json::parse(init("Lumora", "Corvane", ""));
  EXPECT_EQ(answer["source"], source);
  EXPECT_EQ(answer["env"]["traceURL"], trace);

  const std::string source_json = R"("a\u2028b\u2029c\u0085d\u007fe)"
                                  "\u00e9\"";
  const std::string env_json = R"({"traceURL":"https://t.example/\u2028\u0080"})";
  const std::string message = log.messages_starting_with("start init installer app, ").at(0);
  EXPECT_EQ(log::format_line({log::kMain, log::Level::Info, message}, 0),
            "[1970-01-01][00:00:00][kestrel_setup][INFO] start init installer app, " + source_json +
                ", " + env_json + "\n");
  EXPECT_EQ(Json::parse(source_json), source);
  EXPECT_EQ(Json::parse(env_json)["traceURL"], trace);
}

TEST_F(InitCommand, SameDeviceIdOnEveryCall) {
  set_process_args({"/opt/setup"});
  const Json first = Json::parse(init("Lumora", "Corvane", ""));
  const Json second = Json::parse(init("Lumora", "Corvane", ""));
  EXPECT_EQ(first["deviceId"], second["deviceId"]);
}

// The page's check of an install folder, made by an ordinary user.
const testing::ChildRole kCheckInstallDir("app.check-install-dir",
                                          [](const std::vector<std::string>& inputs) {
                                            return testing::verdict(
                                                check_install_dir(inputs.at(0)));
                                          });

TEST(CheckInstallDirCommand, OnlyExistingWritableFolders) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_TRUE(check_install_dir(dir.path().string()));
  EXPECT_FALSE(check_install_dir((dir / "missing").string()));
  EXPECT_FALSE(check_install_dir((dir / "file").string()));
  EXPECT_FALSE(check_install_dir(""));
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  EXPECT_EQ(testing::run_unprivileged(kCheckInstallDir, {locked.string()}), false);
}

// A small file system of its own gives an exact amount of free space: 500 MiB free is
// enough, one block less is not.
TEST(CheckInstallDirCommand, NeedsFiveHundredMebibytesFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  TempDir dir;
  constexpr std::uint64_t kNeed = 524'288'000;
  constexpr std::uint64_t kSpare = 8 << 20;
  const std::string options = "size=" + std::to_string(kNeed + kSpare);
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.path()};
  const auto free_bytes = [&] { return fs::space(dir.path()).available; };
  const int fill = ::open((dir / "fill").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fill, 0);
  ASSERT_EQ(::posix_fallocate(fill, 0, static_cast<off_t>(free_bytes() - kNeed)), 0);
  ASSERT_EQ(free_bytes(), kNeed);
  EXPECT_TRUE(check_install_dir(dir.path().string()));
  ASSERT_EQ(::posix_fallocate(fill, 0, static_cast<off_t>(kSpare + 1)), 0);
  ::close(fill);
  ASSERT_LT(free_bytes(), kNeed);
  EXPECT_FALSE(check_install_dir(dir.path().string()));
}

// The data folder comes from the session user when there is one; these tests need the
// fall-back to APPDATA, so they stand aside on a machine with a graphical login.
class ExtraAppInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto sessions = platform::system_session_source().sessions();
    if (sessions && std::ranges::any_of(*sessions, &platform::Session::active)) {
      GTEST_SKIP() << "this machine has an active graphical session";
    }
  }
  TempDir dir;
  ScopedEnv app_data{"APPDATA", dir.path().string()};
  fs::path file() const { return dir / "Lumora" / "app-extra-info.json"; }
};

TEST_F(ExtraAppInfo, WritesTheTextAsSentReplacingAnEarlierFile) {
  fs::create_directories(dir / "Lumora");
  std::ofstream(file()) << std::string(200, 'x');
  const std::string info = R"({"channel":"b\u00e9ta","list":[1, 2]} caf)"
                           "\xC3\xA9";
  CapturedLog log;
  write_extra_app_info("Lumora", info);
  EXPECT_EQ(read_file(file()), info);
  EXPECT_EQ(main_lines(log), std::vector<std::string>{main_info("write_extra_app_info " + info)});
}

TEST_F(ExtraAppInfo, EmptyInfoWritesAndLogsNothing) {
  fs::create_directories(dir / "Lumora");
  CapturedLog log;
  write_extra_app_info("Lumora", "");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ExtraAppInfo, MissingDataFolderIsNotCreated) {
  CapturedLog log;
  write_extra_app_info("Lumora", "{\"a\":1}");
  EXPECT_FALSE(fs::exists(dir / "Lumora"));
  EXPECT_EQ(main_lines(log), std::vector<std::string>{main_info("write_extra_app_info {\"a\":1}")});
}

TEST(LogCommand, PageTextIsTheWholeMessage) {
  const std::string texts[] = {"page started", "{} and {0} are not placeholders", "100% done",
                               "two\nlines",   "\xE4\xB8\xAD\xE6\x96\x87",        ""};
  for (const auto& text : texts) {
    CapturedLog log;
    log_message(text);
    EXPECT_EQ(log.lines(), std::vector<std::string>{main_info(text)});
  }
}

// Tells on standard error what the command did, so the parent of a death test can see it.
class TellingShell : public testing::RecordingShell {
 public:
  Status close(std::string_view label) override {
    std::fprintf(stderr, "close:%.*s\n", static_cast<int>(label.size()), label.data());
    return RecordingShell::close(label);
  }
};

void echo_log_to_stderr_and_quit(const shell::AppHandle& app) {
  log::Observer echo([](const log::Record& r) {
    std::fprintf(stderr, "log:%.*s\n", static_cast<int>(r.message.size()), r.message.data());
  });
  quit_app(app);
}

TEST(QuitAppCommand, ClosesMainThenEndsWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(echo_log_to_stderr_and_quit(std::make_shared<TellingShell>()),
              ::testing::ExitedWithCode(0), "^log:quit app\nclose:main\n$");
}

// Tells when the process is still there 1.2 s and 1.8 s after main was closed.
void quit_and_tell_how_long_the_process_lasted() {
  auto shell = std::make_shared<TellingShell>();
  std::thread([] {
    const auto start = std::chrono::steady_clock::now();
    for (const int ms : {1200, 1800}) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
      std::fprintf(stderr, "alive at %d ms\n", ms);
    }
  }).detach();
  quit_app(shell);
}

TEST(QuitAppCommand, EndsOneAndAHalfSecondsAfterClosingMain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quit_and_tell_how_long_the_process_lasted(), ::testing::ExitedWithCode(0),
              "^close:main\nalive at 1200 ms\n$");
}

TEST(QuitAppCommand, UnclosableMainWindowIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto shell = std::make_shared<testing::RecordingShell>();
  shell->fail_from_now();
  EXPECT_EXIT(quit_app(shell), ::testing::ExitedWithCode(101),
              "cannot close window main: event loop stopped");
}

}  // namespace
}  // namespace ks::app

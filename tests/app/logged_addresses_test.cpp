#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/feed_url_override.hpp"
#include "app/page_commands.hpp"
#include "core/process_args.hpp"
#include "core/quoting.hpp"
#include "shell/single_instance.hpp"
#include "support/captured_log.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace ks::app {
namespace {

using testing::CapturedLog;
using testing::ScopedEnv;

// Every place that shows an address from the command line or the environment: the "args"
// line of init, the source on init's start line, the "get feed url from env" line, and the
// running copy's line for a second start. An address whose login a tab or line break hides from a
// split by hand still sends it (the URL parser drops them), so each place shows it without the
// password; the nearest ordinary texts are shown byte for byte as they always were.
class LoggedAddresses : public ::testing::Test {
 protected:
  void TearDown() override { set_process_args({}); }

  testing::TempDir dir;
  ScopedEnv local{"LOCALAPPDATA", dir.path().string()};
  ScopedEnv program_files{"PROGRAMFILES", (dir / "Programs").string()};
  ScopedEnv trace{"TRACE_URL", std::nullopt};
};

TEST_F(LoggedAddresses, EveryLineShowsTheAddressWithoutItsPassword) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      // A login hidden from the split: a tab or line break in the scheme or the slashes.
      {"ht\ntp://user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"ht\ttp://user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"http:/\t/user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      {"http:/\n/user:secret@HOST/latest.yml", "http://user:***@host/latest.yml"},
      // The nearest ordinary texts.
      {"http://user:secret@HOST/latest.yml", "http://user:***@HOST/latest.yml"},
      {"https://feed.example/win/latest.yml", "https://feed.example/win/latest.yml"},
      {"http://feed.example/a\tb/latest.yml", "http://feed.example/a\tb/latest.yml"},
      {"/home/user/feeds/user:secret@host/latest.yml",
       "/home/user/feeds/user:secret@host/latest.yml"},
      {"C:\\feeds\\user:secret@host\\latest.yml", "C:\\feeds\\user:secret@host\\latest.yml"},
      {"http://feed.example/files/user:secret@mirror/latest.yml",
       "http://feed.example/files/user:secret@mirror/latest.yml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> args{"/opt/setup",           "--feed-url", c.text,
                                        "--feed-url=" + c.text, "--source",   c.text};
    const std::vector<std::string> shown_args{
        "/opt/setup", "--feed-url", c.shown, "--feed-url=" + c.shown, "--source", c.shown};
    set_process_args(args);
    ScopedEnv feed_url("FEED_URL", c.text);
    CapturedLog log({.target = log::kMain});
    (void)init("Lumora", "Corvane", "");
    EXPECT_EQ(feed_url_override(), c.text);
    const std::vector<std::string> lines = {
        log.messages_starting_with("args: ").at(0),
        log.messages_starting_with("start init installer app, ").at(0),
        log.messages_starting_with("get feed url from env: ").at(0),
        shell::second_instance_line("P", {"/w", args}),
    };
    const std::string shown_source = nlohmann::ordered_json(c.shown).dump();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "args: " + quote_list(shown_args),
                  "start init installer app, " + shown_source + ", {\"traceURL\":\"\"}",
                  "get feed url from env: " + c.shown, "P, " + quote_list(shown_args) + ", /w\n"}));
    if (c.shown.find("secret") == std::string::npos) {
      for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace ks::app

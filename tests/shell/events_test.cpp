#include "shell/events.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/recording_shell.hpp"

namespace ks::shell {
namespace {

TEST(InstallEvents, ProgressPayloads) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    InstallProgress progress;
    const char* json;
  };
  const Case cases[] = {
      {{InstallState::Parsing, {}, {}, {}},
       R"({"state":"Parsing","role":null,"progress":null,"total_bytes":null})"},
      {{InstallState::Downloading, {}, 0.0, 0},
       R"({"state":"Downloading","role":null,"progress":0.0,"total_bytes":0})"},
      {{InstallState::Downloading, {}, 100.0, 18446744073709551615u},
       R"({"state":"Downloading","role":null,"progress":100.0,"total_bytes":18446744073709551615})"},
      {{InstallState::Downloading, {}, 29.0 / 100.0 * 100.0, 100},
       R"({"state":"Downloading","role":null,"progress":28.999999999999996,"total_bytes":100})"},
      {{InstallState::Installing, "a\"b\\c", 37.5, 9},
       R"({"state":"Installing","role":"a\"b\\c","progress":37.5,"total_bytes":9})"},
      {{InstallState::Downloading, {}, kNaN, 0},
       R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})"},
      {{InstallState::Downloading, {}, -kInf, 0},
       R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.progress), c.json);
}

TEST(InstallEvents, ResultPayloads) {
  EXPECT_EQ(to_json(InstallResult{false, {}}), R"({"error":false,"message":null})");
  EXPECT_EQ(to_json(InstallResult{true, ""}), R"({"error":true,"message":""})");
  EXPECT_EQ(to_json(InstallResult{true, "Download failed"}),
            R"({"error":true,"message":"Download failed"})");
}

TEST(InstallEvents, EmitGoesToAllWindowsUnderTheEventName) {
  testing::RecordingShell shell;
  emit_install_state(shell, InstallState::Installing, "installer", {}, {});
  ASSERT_TRUE(emit_result(shell, {false, {}}));
  EXPECT_EQ(shell.events("install_state_changed"),
            std::vector<std::string>{
                R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})"});
  EXPECT_EQ(shell.events("install_finished").size(), 1u);
  shell.fail_from_now();
  EXPECT_FALSE(emit_result(shell, {true, "x"}));
  emit_install_state(shell, InstallState::Parsing, {}, {}, {});  // a failed emit is dropped
}

}  // namespace
}  // namespace ks::shell

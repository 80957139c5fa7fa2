#include "download/part_attempt.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "download/internal.hpp"
#include "download/range_serving.hpp"
#include "download/shared_file.hpp"
#include "download/test_client.hpp"
#include "runtime/channel.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace ks::download {
namespace {

using ks::testing::ScriptedServer;
using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint64_t kFileSize = 3000;

// What the part is told to do next, as one line.
std::string next_step(const AttemptResult& result) {
  if (std::holds_alternative<AttemptDone>(result)) return "done";
  if (std::holds_alternative<AttemptSuperseded>(result)) return "superseded";
  if (const auto* error = std::get_if<Error>(&result)) return "error: " + error->message();
  const auto& failed = std::get<AttemptFailed>(result);
  return fmt::format("again from {}: {}", failed.next.offset,
                     failed.reason.value_or("no reason given"));
}

// An attempt that meets two endings at once: another part's doing to the shared file, or a
// closed count channel, beside what its own answer did. The ending that matters decides.
TEST(AttemptEnding, TheEndingThatMattersDecidesWhatThePartDoesNext) {
  const std::string data = patterned_bytes(kFileSize);
  const std::string longer = patterned_bytes(kFileSize + 500, 2);
  const PartCursor resumed_part{{1000, 1999, false}, 1200, false, {}};
  const PartCursor first_part{{0, 999, false}, 0, false, {}};
  auto ranged = [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); };
  struct Case {
    const char* name;
    std::function<void(SharedFile&)> before;  // what another part did to the file first
    bool listening;                           // false: nobody answers at the address
    ScriptedServer::Handler handler;
    PartCursor cursor;
    bool counts_closed;
    ::testing::Matcher<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Its answer would have failed for want of a head; the file is another part's now.
      {"taken whole by another part", [](SharedFile& file) { EXPECT_TRUE(file.take_whole(1)); },
       true, ranged, resumed_part, false, Eq("superseded")},
      // A discarded file ends every part: the part stops where it stood, with nothing to say.
      {"discarded by another part", [](SharedFile& file) { file.discard(); }, true, ranged,
       resumed_part, false, Eq("again from 1200: no reason given")},
      // Without an answer, the client's reason still tells why.
      {"discarded, and no answer", [](SharedFile& file) { file.discard(); }, false, ranged,
       resumed_part, false,
       AllOf(StartsWith("again from 1200: "), HasSubstr("Connection refused"))},
      // The whole-file answer runs past the file in its one piece; counting it fails next.
      {"count channel closed behind a whole-file answer that runs past the file",
       [](SharedFile&) {}, true,
       [&](const auto&, auto& res, int) {
         res.status = 200;
         // In one piece and without a length, so that only the body shows it too long.
         res.set_chunked_content_provider("application/octet-stream",
                                          [&](std::size_t, httplib::DataSink& sink) {
                                            sink.write(longer.data(), longer.size());
                                            sink.done();
                                            return true;
                                          });
       },
       first_part, true, Eq("error: channel closed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    server.route("/f", c.handler);
    ks::testing::TempDir dir;
    auto file = SharedFile::create(dir.path() / "f");
    ASSERT_TRUE(file.has_value());
    c.before(**file);
    auto [sender, receiver] = runtime::make_channel<WrittenBytes>(100);
    if (c.counts_closed) receiver.close();
    const std::string url = c.listening ? server.url("/f") : ks::testing::closed_loopback_url("/f");
    const AttemptResult result = run_part_attempt(c.cursor, 0,
                                                  {.source = {loopback_client(), url, {}},
                                                   .remote = {.size = kFileSize},
                                                   .file = *file,
                                                   .counts = std::move(sender)});
    EXPECT_THAT(next_step(result), c.expected);
    EXPECT_EQ(server.requests("/f").size(), c.listening ? 1u : 0u);
  }
}

}  // namespace
}  // namespace ks::download

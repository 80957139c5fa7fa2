/*
 * Tests download_part, which fetches one byte range of a remote file over HTTP, writes it into a
 * shared local file at the range's own offset, and reports written byte counts over a channel.
 * Each test builds a PartRun: a scripted loopback server answering "/f", a temporary file and a
 * captured debug log. run() calls download_part, drains the count channel, and reads the whole
 * file back. The tests then check the returned PartOutcome, the bytes on disk, the counted total,
 * the Range header of each request the server saw, and the "start download", "part retries" and
 * "end download" log lines.
 */
#include "download/ranged_download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "download/file_version.hpp"
#include "download/internal.hpp"
#include "download/part_plan.hpp"
#include "download/progress.hpp"
#include "download/range_serving.hpp"
#include "download/shared_file.hpp"
#include "download/test_client.hpp"
#include "runtime/channel.hpp"
#include "support/captured_log.hpp"
#include "support/file_contents.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace ks::download {
namespace {

using ks::testing::ScriptedServer;

using ks::testing::read_file;

// One part run against the server's "/f", with everything it wrote and counted.
struct PartRun {
  // Handlers routed here get the request's 1-based number as their last argument, which the tests
  // use to script a first answer that differs from later ones.
  ScriptedServer server;
  ks::testing::TempDir dir;
  // Built from `dir`, so `dir` must stay declared above this field: members are initialised in
  // declaration order.
  std::filesystem::path file = dir.path() / "f";
  // Debug level is on because the start, retry and end lines the tests match are written to the
  // download target.
  ks::testing::CapturedLog log{{.target = log::kDownload, .debug = true}};

  struct Outcome {
    // Holds an error only when download_part fails outright, as with a closed count channel.
    // Refused or broken answers still yield a PartOutcome.
    Result<PartOutcome> result;
    // The whole file, not just the range: bytes before the range start read back as zeros, so
    // tests expect std::string(start, '\0') followed by the range's bytes.
    std::string written;
    // The last running total TransferCount reported over all messages on the count channel.
    std::uint64_t counted = 0;
  };

  // `file_size` is what the size request stated, 0 for "not stated".
  Outcome run(PartRange range, net::Headers extra = {}, std::uint64_t file_size = 0) {
    auto shared = SharedFile::create(file);
    EXPECT_TRUE(shared.has_value());
    // The receiver is drained only after download_part returns, so every count message sent during
    // the part waits in this channel until then.
    auto [sender, receiver] = runtime::make_channel<WrittenBytes>(100);
    RemoteFile remote;
    if (file_size != 0) remote.size = file_size;
    // The sender is moved into the call's arguments, so after the call no sender is left in this
    // function for the drain loop below.
    auto result = download_part(range, 0,
                                {.source = {loopback_client(), server.url("/f"), std::move(extra)},
                                 .remote = remote,
                                 .file = *shared,
                                 .counts = std::move(sender)});
    shared->reset();
    TransferCount count;
    std::uint64_t counted = 0;
    while (auto n = receiver.recv()) counted = count.add(*n).value_or(counted);
    return {std::move(result), read_file(file), counted};
  }
};

// Asks for bytes 1000-2999 of a 5000-byte file. Expects 1000 zero bytes, then the 2000 range
// bytes, and a count of 2000. Both X-Extra values must reach the server, in their given order. The
// start line separates the bounds with a space and the end line with a dash.
TEST(DownloadPart, WritesItsRangeAtItsOffsetWithTheRangeHeaderFirst) {
  PartRun run;
  const std::string data = patterned_bytes(5000);
  run.server.route("/f", [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
  auto outcome = run.run({1000, 2999, false}, {{"X-Extra", "one"}, {"X-Extra", "two"}});
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::Complete);
  EXPECT_EQ(outcome.written, std::string(1000, '\0') + data.substr(1000, 2000));
  EXPECT_EQ(outcome.counted, 2000u);
  const auto seen = run.server.requests("/f");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].range, "bytes=1000-2999");
  auto extras = seen[0].headers.equal_range("X-Extra");
  std::vector<std::string> values;
  for (auto it = extras.first; it != extras.second; ++it) values.push_back(it->second);
  EXPECT_EQ(values, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(
      run.log.messages_starting_with("start download"),
      std::vector<std::string>{"start download " + run.server.url("/f") + " part: 1000 2999"});
  EXPECT_EQ(run.log.messages_starting_with("end download"),
            std::vector<std::string>{"end download " + run.server.url("/f") + " part: 1000-2999"});
}

// The first answer is cut after 1000 bytes. The retry must ask from byte 1000 to the same end.
// That is one logged retry, at offset 1000, and the whole 26000 bytes are written and counted
// once.
TEST(DownloadPart, ResumesFromTheFirstMissingByteAfterADroppedConnection) {
  PartRun run;
  const std::string data = patterned_bytes(26'000);
  run.server.route("/f", [&](const auto& req, auto& res, int nth) {
    serve_ranged(req, res, data, nth == 1 ? BodyPlan{.cut_after = 1000} : BodyPlan{});
  });
  auto outcome = run.run({0, 25'999, true});
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::Complete);
  EXPECT_EQ(outcome.written, data);
  EXPECT_EQ(outcome.counted, data.size());
  EXPECT_EQ(run.server.ranges("/f"),
            (std::vector<std::string>{"bytes=0-25999", "bytes=1000-25999"}));
  const auto retries = run.log.messages_starting_with("part retries");
  ASSERT_EQ(retries.size(), 1u);
  EXPECT_TRUE(retries[0].starts_with("part retries 1, offset 1000, download error: "))
      << retries[0];
}

// The first answer sends 1500 bytes and then stalls, rather than closing. The part must abandon it
// and ask again for bytes 1500-3999. The server's stopping flag lets the stalled handler end when
// the server shuts down.
TEST(DownloadPart, ResumesAfterAStalledAnswer) {
  PartRun run;
  const std::string data = patterned_bytes(4000);
  run.server.route("/f", [&](const auto& req, auto& res, int nth) {
    serve_ranged(req, res, data, nth == 1 ? BodyPlan{.cut_after = 1500, .stall = true} : BodyPlan{},
                 &run.server.stopping());
  });
  auto outcome = run.run({0, 3999, true});
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::Complete);
  EXPECT_EQ(outcome.written, data);
  EXPECT_EQ(run.server.ranges("/f"), (std::vector<std::string>{"bytes=0-3999", "bytes=1500-3999"}));
}

// Every answer stops after 100 bytes, so each attempt moves the offset 100 further: requests start
// at 0, 100 and 200. Retries are logged at offsets 100, 200 and 300. The third failure is logged
// but not followed by a fourth request, so 300 bytes remain written and the part gives up.
TEST(DownloadPart, GivesUpAfterThreeFailuresKeepingWhatArrived) {
  PartRun run;
  const std::string data = patterned_bytes(1000);
  run.server.route("/f", [&](const auto& req, auto& res, int) {
    serve_ranged(req, res, data, BodyPlan{.cut_after = 100});
  });
  auto outcome = run.run({0, 999, true});
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::GaveUp);
  EXPECT_EQ(outcome.written, data.substr(0, 300));
  EXPECT_EQ(run.server.ranges("/f"),
            (std::vector<std::string>{"bytes=0-999", "bytes=100-999", "bytes=200-999"}));
  const auto retries = run.log.messages_starting_with("part retries");
  ASSERT_EQ(retries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(retries[i].starts_with(
        fmt::format("part retries {}, offset {}, download error: ", i + 1, (i + 1) * 100)));
  }
  // Giving up still closes the part with a single end line.
  EXPECT_EQ(run.log.messages_starting_with("end download").size(), 1u);
}

// Answers that do not fit the range asked must never reach the file.
TEST(DownloadPart, RefusesAnswersThatDoNotFitTheRange) {
  // In each case the answer is refused three times. The part gives up having written and counted
  // nothing, and one request and one retry line are logged per attempt.
  const std::string data = patterned_bytes(3000);
  struct Case {
    const char* name;
    PartRange range;
    ScriptedServer::Handler handler;
  };
  const std::vector<Case> cases = {
      {"error page",
       {0, 2999, true},
       [&](const auto&, auto& res, int) {
         res.status = 404;
         res.set_content("<html>missing</html>", "text/html");
       }},
      {"server error",
       {0, 2999, true},
       [&](const auto&, auto& res, int) {
         res.status = 500;
         res.set_content("oops", "text/plain");
       }},
      {"Content-Range starting elsewhere",
       {1000, 1999, false},
       [&](const auto&, auto& res, int) {
         // The body's bytes are right for 0-999, but 1000-1999 was asked, so the start offset
         // alone decides refusal.
         res.status = 206;
         res.set_header("Content-Range", "bytes 0-999/3000");
         send_bytes(res, data, 0, 1000);
       }},
      {"Content-Range past the end asked",
       {1000, 1999, false},
       [&](const auto&, auto& res, int) {
         // Unlike the trimming test further down, the stated range itself runs past 1999, and that
         // is refused.
         res.status = 206;
         res.set_header("Content-Range", "bytes 1000-2999/3000");
         send_bytes(res, data, 1000, 2000);
       }},
      {"partial answer without Content-Range",
       {1000, 1999, false},
       [&](const auto&, auto& res, int) {
         // A 206 needs a Content-Range to say where its bytes belong, so this answer is refused.
         res.status = 206;
         send_bytes(res, data, 1000, 1000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartRun run;
    run.server.route("/f", c.handler);
    auto outcome = run.run(c.range);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, PartOutcome::GaveUp);
    EXPECT_EQ(outcome.written, "");
    EXPECT_EQ(outcome.counted, 0u);
    EXPECT_EQ(run.server.requests("/f").size(), 3u);
    EXPECT_EQ(run.log.messages_starting_with("part retries").size(), 3u);
  }
}

// A whole-file answer is the file from its first byte, to whichever part it comes: the
// part writes all of it, as the file's one stream.
TEST(DownloadPart, AWholeFileAnswerToAnyPartMakesItTheFilesOneStream) {
  const std::string data = patterned_bytes(3000);
  // The same whole-file answer goes to a first part and to an inner part. Both write all 3000
  // bytes from offset 0 and count 3000, and the log says the part took the answer as the file's
  // one stream.
  for (const PartRange range : {PartRange{0, 2999, true}, PartRange{1000, 1999, false}}) {
    SCOPED_TRACE(range.start);
    PartRun run;
    run.server.route("/f", [&](const auto&, auto& res, int) { serve_whole(res, data); });
    // Stated size 3000, matching the answer's length.
    auto outcome = run.run(range, {}, 3000);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, PartOutcome::Complete);
    EXPECT_EQ(outcome.written, data);
    EXPECT_EQ(outcome.counted, data.size());
    EXPECT_EQ(run.server.requests("/f").size(), 1u);
    EXPECT_EQ(run.log.messages_starting_with(run.server.url("/f") + " answered"),
              std::vector<std::string>{fmt::format(
                  "{} answered part {}-{} with the whole file, which the part takes as the "
                  "file's one stream",
                  run.server.url("/f"), range.start, range.end)});
  }
}

// A whole-file answer to a resume is the file from its first byte again: the stream begins
// again there, and what it writes over is not counted twice.
TEST(DownloadPart, AWholeFileAnswerToAResumeBeginsTheStreamAgain) {
  PartRun run;
  const std::string data = patterned_bytes(3000);
  // Always answers 200 from byte 0, ignoring the Range header, and cuts the first answer after 500
  // bytes.
  run.server.route("/f", [&](const auto&, auto& res, int nth) {
    res.status = 200;
    send_bytes(res, data, 0, data.size(), nth == 1 ? BodyPlan{.cut_after = 500} : BodyPlan{});
  });
  auto outcome = run.run({0, 2999, true}, {}, 3000);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::Complete);
  EXPECT_EQ(outcome.written, data);
  // 3000, not 3500: the 500 bytes written again from offset 0 are counted only once.
  EXPECT_EQ(outcome.counted, data.size());
  // The resume still asks from 500, but the answer restarts at 0 and the stream is written from
  // there.
  EXPECT_EQ(run.server.ranges("/f"), (std::vector<std::string>{"bytes=0-2999", "bytes=500-2999"}));
}

// The first answer is a consistent but short 206, bytes 1000-1399, so it is kept. The part asks
// for the missing bytes 1400-1999 rather than refusing the answer.
TEST(DownloadPart, ShortPartialAnswerInsideTheFileIsResumed) {
  PartRun run;
  const std::string data = patterned_bytes(3000);
  run.server.route("/f", [&](const auto& req, auto& res, int nth) {
    if (nth > 1) return serve_ranged(req, res, data);
    res.status = 206;
    res.set_header("Content-Range", "bytes 1000-1399/3000");
    send_bytes(res, data, 1000, 400);
  });
  auto outcome = run.run({1000, 1999, false});
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::Complete);
  EXPECT_EQ(outcome.written, std::string(1000, '\0') + data.substr(1000, 1000));
  EXPECT_EQ(run.server.ranges("/f"),
            (std::vector<std::string>{"bytes=1000-1999", "bytes=1400-1999"}));
}

// Sends `data[first..first+length)` in pieces without a Content-Length, so that nothing but
// the body's end tells its length.
void send_chunked(httplib::Response& res, const std::string& data, std::size_t first,
                  std::size_t length) {
  // The chunked provider sends no Content-Length, so only the end of the stream shows the length.
  res.set_chunked_content_provider(
      "application/octet-stream",
      [body = data.substr(first, length)](std::size_t offset, httplib::DataSink& sink) {
        // Pieces are at most 1000 bytes. For a 3500-byte body the offsets are 0, 1000, 2000 and
        // 3000, and the pieces are 1000, 1000, 1000 and 500.
        const std::size_t piece = std::min<std::size_t>(1000, body.size() - offset);
        // For an empty body the piece is 0: nothing is written and done() is called at once. A
        // failed sink write aborts the response.
        if (piece > 0 && !sink.write(body.data() + offset, piece)) return false;
        if (offset + piece == body.size()) sink.done();
        return true;
      });
}

// Sends `data[first..first+length)` in chunked pieces, the last byte in a piece of its own:
// the client's decoder hands it over apart from the bytes before it, however the two
// arrive on the connection.
void send_last_byte_alone(httplib::Response& res, const std::string& data, std::size_t first,
                          std::size_t length) {
  res.set_chunked_content_provider(
      "application/octet-stream",
      [body = data.substr(first, length)](std::size_t offset, httplib::DataSink& sink) {
        // All but the last byte go in one piece, then the last byte alone. For 1000 bytes the
        // pieces are 999 then 1; a one-byte body sends a single piece of 1.
        const std::size_t piece = offset + 1 < body.size() ? body.size() - 1 - offset : 1;
        if (!sink.write(body.data() + offset, piece)) return false;
        if (offset + piece == body.size()) sink.done();
        return true;
      });
}

// An answer's last byte may reach the part on its own: as a whole one-byte file, as all
// that a resume still lacks, or in a body piece of its own. It belongs to the range like
// every byte before it.
TEST(DownloadPart, AnAnswersLastByteArrivingAloneCompletesThePart) {
  const std::string file = patterned_bytes(3000);
  const std::string one_byte = patterned_bytes(1, 3);
  struct Case {
    const char* name;
    // Refers to `file` or `one_byte`, which outlive every case and every handler run.
    const std::string& data;  // the file on the server, its size stated by the size request
    PartRange range;
    ScriptedServer::Handler handler;
    std::vector<std::string> ranges;  // the Range header of every request
  };
  auto ranged = [](const std::string& data) {
    // Captures the string by reference, not a copy. This holds because both strings outlive the
    // cases vector.
    return [&data](const auto& req, auto& res, int) { serve_ranged(req, res, data); };
  };
  auto partial_last_byte_alone = [&file](std::size_t first, std::size_t last) {
    return [&file, first, last](const auto&, auto& res, int) {
      res.status = 206;
      res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", first, last, file.size()));
      send_last_byte_alone(res, file, first, last - first + 1);
    };
  };
  // A one-byte file asked as {0, 0, true} must send an open "bytes=0-" range.
  const std::vector<Case> cases = {
      {"one-byte file", one_byte, {0, 0, true}, ranged(one_byte), {"bytes=0-"}},
      {"resume that lacks only the final byte",
       file,
       {0, 2999, true},
       [&file](const auto& req, auto& res, int nth) {
         // Cutting after 2999 bytes leaves only the final byte, so the retry asks for
         // "bytes=2999-2999".
         serve_ranged(req, res, file, nth == 1 ? BodyPlan{.cut_after = 2999} : BodyPlan{});
       },
       {"bytes=0-2999", "bytes=2999-2999"}},
      {"inner range, its last byte in a piece of its own",
       file,
       {1000, 1999, false},
       partial_last_byte_alone(1000, 1999),
       {"bytes=1000-1999"}},
      {"range at the file's end, its last byte in a piece of its own",
       file,
       {2000, 2999, true},
       partial_last_byte_alone(2000, 2999),
       {"bytes=2000-2999"}},
      {"whole-file answer, its last byte in a piece of its own",
       file,
       {0, 2999, true},
       [&file](const auto&, auto& res, int) {
         res.status = 200;
         send_last_byte_alone(res, file, 0, file.size());
       },
       {"bytes=0-2999"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartRun run;
    run.server.route("/f", c.handler);
    // The size request is treated as having stated each case's true size, so the last-byte cases
    // also pass any size check.
    auto outcome = run.run(c.range, {}, c.data.size());
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, PartOutcome::Complete);
    const std::size_t start = c.range.start;
    const std::string range_bytes = c.data.substr(start, c.range.end - start + 1);
    // Only the range's bytes and zeros before them. In the whole-file case start is 0, so this is
    // the whole file.
    EXPECT_EQ(outcome.written, std::string(start, '\0') + range_bytes);
    EXPECT_EQ(outcome.counted, range_bytes.size());
    EXPECT_EQ(run.server.ranges("/f"), c.ranges);
    // Each request after the first follows one logged retry, so retries equal requests minus one.
    EXPECT_EQ(run.log.messages_starting_with("part retries").size(), c.ranges.size() - 1);
  }
}

// Once the size request has stated the size, an answer that disagrees with it, in its
// head or in its length, never completes a part.
TEST(DownloadPart, AnswersThatDisagreeWithTheKnownSizeNeverCompleteThePart) {
  const std::string data = patterned_bytes(5000);
  struct Case {
    const char* name;
    PartRange range;
    std::uint64_t file_size;
    ScriptedServer::Handler handler;
    // Head refusals can be checked for a zero count. Chunked answers show their wrong length only
    // at the body's end, when bytes may already have been written.
    bool refused_at_head;  // the head alone shows the disagreement: nothing is written
  };
  // Builds a 206 whose Content-Range disagrees with the stated size through its total, while the
  // body matches the stated range.
  auto partial = [&](std::string content_range, std::size_t first, std::size_t length) {
    return [&data, content_range, first, length](const auto&, auto& res, int) {
      res.status = 206;
      res.set_header("Content-Range", content_range);
      send_bytes(res, data, first, length);
    };
  };
  // A whole-file 200 answer of `length` bytes: with a Content-Length when not chunked, or with its
  // length shown only by the stream's end.
  auto whole = [&](std::size_t length, bool chunked) {
    return [&data, length, chunked](const auto&, auto& res, int) {
      res.status = 200;
      if (chunked) return send_chunked(res, data, 0, length);
      send_bytes(res, data, 0, length);
    };
  };
  const std::vector<Case> cases = {
      {"first of several parts, total says the file ends early",
       {0, 999, false},
       3000,
       partial("bytes 0-99/100", 0, 100),
       true},
      {"last part, total says the file is longer",
       {2000, 2999, true},
       3000,
       partial("bytes 2000-2999/5000", 2000, 1000),
       true},
      {"one-byte file asked open, total says five",
       {0, 0, true},
       1,
       partial("bytes 0-4/5", 0, 5),
       true},
      {"whole file with another Content-Length", {0, 2999, true}, 3000, whole(3500, false), true},
      {"whole file longer, length unstated", {0, 2999, true}, 3000, whole(3500, true), false},
      {"whole file shorter, length unstated", {0, 2999, true}, 3000, whole(2500, true), false},
  };
  // Each disagreement is retried until three retries are logged, and the part never completes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartRun run;
    run.server.route("/f", c.handler);
    auto outcome = run.run(c.range, {}, c.file_size);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, PartOutcome::GaveUp);
    EXPECT_EQ(run.log.messages_starting_with("part retries").size(), 3u);
    // For body-stage disagreements the count is left unchecked, since bytes may already have been
    // counted before the length showed.
    if (c.refused_at_head) {
      EXPECT_EQ(outcome.counted, 0u);
    }
  }
}

// A whole-file answer that runs past the stated size is another file than the one sized:
// none of what it wrote is kept, and the next attempt asks for the part from its start.
TEST(DownloadPart, AWholeFileAnswerPastTheKnownSizeRestartsThePart) {
  // The first answer is a 3500-byte chunked whole-file body of 'x' against a stated 3000. It fails
  // with the logged reason and is discarded. The second answer is the real file.
  PartRun run;
  const std::string data = patterned_bytes(3000);
  const std::string other(3500, 'x');
  run.server.route("/f", [&](const auto& req, auto& res, int nth) {
    if (nth > 1) return serve_ranged(req, res, data);
    res.status = 200;
    send_chunked(res, other, 0, other.size());
  });
  auto outcome = run.run({0, 2999, true}, {}, 3000);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(*outcome.result, PartOutcome::Complete);
  // None of the 'x' bytes remain: the second answer rewrote the file from offset 0.
  EXPECT_EQ(outcome.written, data);
  // the file's one stream begins again with a whole-file answer
  EXPECT_EQ(run.server.ranges("/f"), (std::vector<std::string>{"bytes=0-2999", ""}));
  EXPECT_EQ(run.log.messages_starting_with("part retries"),
            std::vector<std::string>{"part retries 1, offset 0, download error: whole-file answer "
                                     "runs past the file's 3000 bytes"});
}

// A server that sends more than the range it states has still sent the whole range.
TEST(DownloadPart, AnAnswerLongerThanItsRangeIsTrimmedSilently) {
  // Runs once with the size stated as 3000 and once unstated (0). Both times the answer claims
  // 1000-1999 but sends 1500 bytes. The part keeps and counts exactly 1000, completes without a
  // retry, and makes only one request.
  const std::string data = patterned_bytes(3000);
  for (const std::uint64_t file_size : {3000, 0}) {
    SCOPED_TRACE(file_size);
    PartRun run;
    run.server.route("/f", [&](const auto&, auto& res, int) {
      res.status = 206;
      res.set_header("Content-Range", "bytes 1000-1999/3000");
      send_bytes(res, data, 1000, 1500);
    });
    auto outcome = run.run({1000, 1999, false}, {}, file_size);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(*outcome.result, PartOutcome::Complete);
    EXPECT_EQ(outcome.written, std::string(1000, '\0') + data.substr(1000, 1000));
    EXPECT_EQ(outcome.counted, 1000u);
    EXPECT_EQ(run.server.requests("/f").size(), 1u);
    EXPECT_TRUE(run.log.messages_starting_with("part retries").empty());
  }
}

// A request without an answer says why in the part's line: the system's reason, which
// libcurl's own text for a failed connection leaves out.
TEST(DownloadPart, ThreeRequestsWithoutAnswerNameTheSystemsReason) {
  // This PartRun serves only its captured log. The part gets its own temporary file and channel,
  // and a URL on a closed port.
  PartRun run;
  ks::testing::TempDir dir;
  auto shared = SharedFile::create(dir.path() / "f");
  ASSERT_TRUE(shared.has_value());
  auto [sender, receiver] = runtime::make_channel<WrittenBytes>(100);
  // a port that nobody listens on
  const std::string url = ks::testing::closed_loopback_url("/f");
  auto result = download_part({0, 99, true}, 0,
                              {.source = {loopback_client(), url, {}},
                               .remote = {.size = 100},
                               .file = *shared,
                               .counts = std::move(sender)});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, PartOutcome::GaveUp);
  const auto lines = run.log.entries();
  // Exactly five lines: start, three retries, end. With no answer, each retry line must carry the
  // system's "Connection refused" text.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].message, "start download " + url + " part: 0 99");
  for (int retries = 1; retries <= 3; ++retries) {
    const std::string& line = lines[static_cast<std::size_t>(retries)].message;
    const std::string start = fmt::format("part retries {}, offset 0, download error: ", retries);
    EXPECT_EQ(line.substr(0, start.size()), start) << line;
    EXPECT_NE(line.find("Connection refused"), std::string::npos) << line;
  }
  EXPECT_EQ(lines[4].message, "end download " + url + " part: 0-99");
}

// The receiver is closed before the part starts, so the first count send fails. download_part
// returns that error instead of a PartOutcome, and, unlike giving up, logs no end line.
TEST(DownloadPart, ClosedCountChannelEndsThePartWithTheSendError) {
  PartRun run;
  const std::string data = patterned_bytes(2000);
  run.server.route("/f", [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
  auto shared = SharedFile::create(run.file);
  ASSERT_TRUE(shared.has_value());
  auto [sender, receiver] = runtime::make_channel<WrittenBytes>(100);
  receiver.close();
  auto result = download_part({0, 1999, true}, 0,
                              {.source = {loopback_client(), run.server.url("/f"), {}},
                               .remote = {.size = 2000},
                               .file = *shared,
                               .counts = std::move(sender)});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "channel closed");
  EXPECT_TRUE(run.log.messages_starting_with("end download").empty());
}

}  // namespace
}  // namespace ks::download

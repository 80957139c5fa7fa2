/*
 * Runs the ranged downloader end to end against local scripted and raw HTTP servers. It covers the
 * size probe, the split into parallel parts and their resumes, spotting a file replaced
 * mid-download through ETag or Last-Modified, whole-file answers to range requests, encoded
 * answers, empty and unknown sizes, and failures from names, folders and the progress channel.
 * FileRun bundles one server, a temporary folder, a captured debug log and a thread that collects
 * progress messages while the download runs. Each test routes paths on the server, runs a
 * download, then checks the written file, the Range headers and other headers the server recorded,
 * and the log lines.
 */
#include "download/ranged_download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "download/cache_names.hpp"
#include "download/internal.hpp"
#include "download/part_plan.hpp"
#include "download/range_serving.hpp"
#include "download/test_client.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "support/captured_log.hpp"
#include "support/file_contents.hpp"
#include "support/loopback_server.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace ks::download {
namespace {

using ks::testing::RawServer;
using ks::testing::ScriptedServer;

// A ranged download into `folder` under the address's last path segment, the name the
// component download gives it, with the failure's display text.
Result<std::string> download_named(const std::string& url, const std::filesystem::path& folder,
                                   const net::HttpClient& client, const net::Headers& extra,
                                   runtime::Sender<DownloadProgress> progress) {
  // An address without a usable name is passed on with an empty name instead of failing here. That
  // leaves download_file_as to refuse it, which FailsBeforeAnyRequestForUnusableNames checks.
  auto file =
      download_file_as("app", {client, url, extra}, folder,
                       file_name_from_url(url).value_or(std::string()), std::move(progress));
  // Only the inner error is kept, so callers compare its message, such as "download error" or
  // "channel closed".
  if (!file) return fail(std::move(file.error().error));
  return std::move(*file);
}

using ks::testing::read_file;

// One ranged download with its progress messages collected on the side.
struct FileRun {
  ScriptedServer server;
  ks::testing::TempDir dir;
  // Captures debug-level lines of the download target; the tests match them by prefix.
  ks::testing::CapturedLog log{{.target = log::kDownload, .debug = true}};
  std::vector<DownloadProgress> messages;
  std::atomic<std::uint64_t> latest{0};  // the latest count, for a server that waits on it
  // Tests with files of tens of MiB replace this with a client that has a 30-second time-out
  // before calling run.
  net::HttpClient client = loopback_client();

  // Extra headers are passed on as given, repeated names included, and are expected on every
  // request.
  Result<std::string> run(const std::string& url, net::Headers extra = {}) {
    return collecting([&](runtime::Sender<DownloadProgress> sender) {
      return download_named(url, dir.path(), client, extra, std::move(sender));
    });
  }

  // The attempt that follows a change of version: one whole-file answer.
  FileResult run_whole(const std::string& url) {
    // Dereferences the name unchecked, so the address must end in a path segment. The full
    // FileResult is returned, not a Result, so the caller reads the message through error().error.
    return collecting([&](runtime::Sender<DownloadProgress> sender) {
      return download_file_as("app", {client, url, {}, FetchMode::WholeAnswer}, dir.path(),
                              *file_name_from_url(url), std::move(sender));
    });
  }

  // The largest count any message carried.
  std::uint64_t most_counted() const {
    // Progress must never pass the file's size, even when a stream begins again; tests check that
    // against this maximum.
    std::uint64_t most = 0;
    for (const auto& message : messages) most = std::max(most, message.bytes);
    return most;
  }

 private:
  template <class Download>
  std::invoke_result_t<Download, runtime::Sender<DownloadProgress>> collecting(Download download) {
    // The collector thread drains the 100-message buffer while the download sends into it.
    auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
    auto collector = runtime::spawn([this, rx = std::move(receiver)]() mutable {
      // The loop ends once recv yields nothing, and the join below relies on that happening after
      // the download has dropped its sender.
      while (auto message = rx.recv()) {
        messages.push_back(*message);
        // Published for routes that hold back an answer until the download has counted a given
        // number of bytes.
        latest = message->bytes;
      }
    });
    auto result = download(std::move(sender));
    // Joining before returning leaves messages complete, and untouched by another thread, when the
    // test reads them.
    EXPECT_TRUE(collector.join().has_value());
    return result;
  }
};

TEST(FileName, LastPathSegmentAsWritten) {
  struct Case {
    const char* url;
    std::optional<std::string> name;
  };
  // The name is the last path segment as written, without query or fragment. A raw space comes
  // back percent-encoded while existing escapes stay undecoded, and dot segments are resolved
  // first. A trailing slash or a missing path gives an empty name; a non-hierarchical address or
  // plain text gives no value at all.
  const std::vector<Case> cases = {
      {"https://h.example/dir/installer.exe?t=1.2.3", "installer.exe"},
      {"https://h.example/a%20b.7z#frag", "a%20b.7z"},
      {"https://h.example/a b.7z", "a%20b.7z"},
      {"https://h.example/dir/", ""},
      {"https://h.example?t=1", ""},
      {"https://h.example/x/../y.zip", "y.zip"},
      {"mailto:someone@h.example", std::nullopt},
      {"no address at all", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(file_name_from_url(c.url), c.name);
  }
}

TEST(TotalSize, AsksWithAGetAndReadsOnlyTheHead) {
  ScriptedServer server;
  const std::string data = patterned_bytes(4096);
  // One route per probe outcome: a sized ranged answer, a chunked body with no length, an empty
  // body, a 404, and a gzip-encoded body.
  server.route("/ok", [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
  server.route("/chunked", [](const auto&, auto& res, int) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, auto& sink) {
      sink.write("abc", 3);
      sink.done();
      return true;
    });
  });
  server.route("/missing", [](const auto&, auto& res, int) { res.status = 404; });
  server.route("/empty", [](const auto&, auto& res, int) {
    res.set_content("", "application/octet-stream");
  });
  server.route("/gzipped", [](const auto&, auto& res, int) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string(20, 'z'), "application/octet-stream");
  });
  struct Case {
    const char* path;
    bool answered;
    std::optional<std::uint64_t> size;
  };
  // A chunked answer still counts as answered but has no size, and an empty body gives size zero.
  // A 404 or an encoded answer counts as no answer at all.
  const Case cases[] = {{"/ok", true, 4096},
                        {"/chunked", true, std::nullopt},
                        {"/empty", true, 0},
                        {"/missing", false, std::nullopt},
                        {"/gzipped", false, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto remote =
        probe_remote_file({loopback_client(), server.url(c.path), {{"X-Extra", "1"}}});
    ASSERT_EQ(remote.has_value(), c.answered);
    if (remote) {
      EXPECT_EQ(remote->size, c.size);
    }
    const auto seen = server.requests(c.path);
    // Each probe is one request with no Range header, carrying the caller's extra header and
    // asking for identity encoding.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].range, "");
    EXPECT_EQ(seen[0].headers.find("X-Extra")->second, "1");
    EXPECT_EQ(header_sent(seen[0].headers, "Accept-Encoding"), "identity");
  }
}

TEST(TotalSize, ThreeRequestsWithoutAnswerGiveMinusOne) {
  ks::testing::CapturedLog log{{.target = log::kDownload, .debug = true}};
  const std::string url = ks::testing::closed_loopback_url("/f");
  // Every attempt fails, and the probe logs each with its count from 1 to 3 before giving up with
  // no value.
  EXPECT_FALSE(probe_remote_file({loopback_client(), url, {}}).has_value());
  EXPECT_EQ(log.messages_starting_with("get total size error"),
            (std::vector<std::string>{"get total size error " + url + ", retries: 1",
                                      "get total size error " + url + ", retries: 2",
                                      "get total size error " + url + ", retries: 3"}));
}

TEST(TotalSize, AnAnswerAfterTwoSilentFailuresCounts) {
  ScriptedServer server;
  ks::testing::CapturedLog log{{.target = log::kDownload, .debug = true}};
  server.route("/slow", [&](const auto&, auto& res, int nth) {
    // no head within the client's read time-out for the first two requests
    for (int i = 0; nth <= 2 && i < 100 && !server.stopping(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    res.set_content("12345", "text/plain");
  });
  const auto remote = probe_remote_file({loopback_client(), server.url("/slow"), {}});
  ASSERT_TRUE(remote.has_value());
  // The third request's five-byte answer is taken as the size, and only the two silent attempts
  // are logged as errors.
  EXPECT_EQ(remote->size, 5u);
  EXPECT_EQ(server.requests("/slow").size(), 3u);
  EXPECT_EQ(log.messages_starting_with("get total size error").size(), 2u);
}

TEST(DownloadFile, SmallFileInOnePartWithProgressUnderTheKey) {
  FileRun run;
  const std::string data = patterned_bytes(100'000);
  run.server.route("/dir/pkg.7z",
                   [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
  // The query is dropped from the saved name. X-Extra is given twice and must arrive with both
  // values, in order, on each request.
  auto path = run.run(run.server.url("/dir/pkg.7z?t=1.2.3"), {{"X-Extra", "a"}, {"X-Extra", "b"}});
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, (run.dir.path() / "pkg.7z").string());
  EXPECT_EQ(read_file(*path), data);
  // 100 000 bytes fit in one part: the size probe without Range, then one range over bytes 0 to
  // 99999.
  EXPECT_EQ(run.server.ranges("/dir/pkg.7z"), (std::vector<std::string>{"", "bytes=0-99999"}));
  for (const auto& seen : run.server.requests("/dir/pkg.7z")) {
    auto [first, last] = seen.headers.equal_range("X-Extra");
    std::vector<std::string> values;
    for (auto it = first; it != last; ++it) values.push_back(it->second);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
  }
  ASSERT_FALSE(run.messages.empty());
  std::uint64_t previous = 0;
  // Counts must rise strictly and end at the file size, and every message carries the role "app"
  // that download_file_as was given.
  for (const auto& message : run.messages) {
    EXPECT_EQ(message.role, "app");
    EXPECT_GT(message.bytes, previous);
    previous = message.bytes;
  }
  EXPECT_EQ(previous, data.size());
  EXPECT_EQ(run.log.messages_starting_with("start download app"),
            std::vector<std::string>{"start download app to " + *path});
}

TEST(DownloadFile, LargeFileInThreeParallelPartsWithAResumedPart) {
  // Declared before the server, which may still be answering when a failed check returns.
  const std::string data = patterned_bytes(62'914'561, 7);
  std::atomic<bool> dropped{false};
  FileRun run;
  run.client = loopback_client(std::chrono::seconds(30));
  run.server.route("/big.bin", [&](const auto& req, auto& res, int) {
    // the middle part loses its connection once, 1 MiB in
    const bool middle = req.get_header_value("Range").starts_with("bytes=20971521-");
    // exchange lets only the first matching request drop, so the resume that follows is served in
    // full.
    const bool drop = middle && !dropped.exchange(true);
    // After the cut, the resume asks from 20971521 + 1048576 = 22020097, which is the fourth
    // expected range below.
    serve_ranged(req, res, data, drop ? BodyPlan{.cut_after = 1'048'576} : BodyPlan{});
  });
  auto path = run.run(run.server.url("/big.bin"));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  const std::string written = read_file(*path);
  ASSERT_EQ(written.size(), data.size());
  // EXPECT_TRUE on the comparison avoids printing two 60 MiB strings when they differ.
  EXPECT_TRUE(written == data);
  auto ranges = run.server.ranges("/big.bin");
  // Parts run in parallel, so arrival order varies; sorting makes the list comparable, with the
  // probe's empty range first.
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges,
            (std::vector<std::string>{"", "bytes=0-20971520", "bytes=20971521-41943041",
                                      "bytes=22020097-41943041", "bytes=41943042-62914560"}));
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages.back().bytes, data.size());
  EXPECT_EQ(run.log.messages_starting_with(run.server.url("/big.bin") + " total_size is"),
            std::vector<std::string>{run.server.url("/big.bin") +
                                     " total_size is: 62914561, parts is: 3, part_size is: "
                                     "20971521"});
}

TEST(DownloadFile, FileWithAHoleIsADownloadError) {
  FileRun run;
  const std::string data = patterned_bytes(5000);
  run.server.route("/f.bin", [&](const auto& req, auto& res, int) {
    // Every answer to a part, its resumes included, breaks off after 100 bytes, so the part never
    // completes.
    serve_ranged(req, res, data, BodyPlan{.cut_after = 100});
  });
  auto path = run.run(run.server.url("/f.bin"));
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().message(), "download error");
  // The size probe plus three attempts at the one part, after which the part gives up.
  EXPECT_EQ(run.server.requests("/f.bin").size(), 4u);
}

// Parts whose answers state another size than the size request did are not finished,
// however cleanly they end: the download fails instead of leaving a file with holes.
TEST(DownloadFile, AnswersStatingAnotherSizeAreADownloadError) {
  const std::string small = patterned_bytes(1000);
  const std::string data = patterned_bytes(5000);
  struct Case {
    const char* name;
    std::uint64_t stated;  // the size request's Content-Length
    // The answer to a Range request.
    std::function<void(const httplib::Request&, httplib::Response&)> part;
  };
  const std::vector<Case> cases = {
      {"every part says the file ends 100 bytes after its start", 62'914'561,
       [](const auto& req, auto& res) {
         const std::string range = req.get_header_value("Range");
         // The header reads "bytes=N-M"; skipping the six characters of "bytes=" and stopping at
         // the dash yields N.
         const std::uint64_t first = std::stoull(range.substr(6, range.find('-') - 6));
         res.status = 206;
         // Each answer claims a total of first+100, which contradicts the 62 914 561 the size
         // request stated.
         res.set_header("Content-Range",
                        fmt::format("bytes {}-{}/{}", first, first + 99, first + 100));
         res.set_content(std::string(100, 'x'), "application/octet-stream");
       }},
      {"the size request states too small a size", 1000,
       [&](const auto& req, auto& res) { serve_ranged(req, res, data); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRun run;
    run.server.route("/f.bin", [&](const auto& req, auto& res, int) {
      if (!req.has_header("Range")) {
        // Only the head of the size request is read.
        res.set_content_provider(c.stated, "application/octet-stream",
                                 [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   return sink.write(small.data(), small.size());
                                 });
        return;
      }
      c.part(req, res);
    });
    auto path = run.run(run.server.url("/f.bin"));
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().message(), "download error");
    // Each mismatching answer is logged as a part retry before the download fails.
    EXPECT_FALSE(run.log.messages_starting_with("part retries").empty());
  }
}

// Two differing Last-Modified values, one for the old version and one for the new.
constexpr const char* kMonday = "Mon, 02 Jun 2025 10:00:00 GMT";
constexpr const char* kTuesday = "Tue, 03 Jun 2025 10:00:00 GMT";

// The file is replaced by another of the same size while it is being fetched: the size
// request and the first 1000 bytes of the part come from the old one, the resume finds
// the new one. Stitching the two together would give a file that never existed.
TEST(DownloadFile, AFileReplacedDuringTheDownloadIsDiscarded) {
  const std::string old_data = patterned_bytes(5000, 1);
  const std::string new_data = patterned_bytes(5000, 2);
  struct Case {
    const char* name;
    net::Headers old_validators;
    net::Headers new_validators;
    bool honours_if_range;
    std::string if_range_sent;  // on every part request
    std::string change;         // how the log says what changed
  };
  const std::vector<Case> cases = {
      {"strong ETag, server honours If-Range",
       {{"ETag", "\"a\""}},
       {{"ETag", "\"b\""}},
       true,
       "\"a\"",
       "ETag \"b\" is not the \"a\" it started with"},
      {"strong ETag, server ignores If-Range",
       {{"ETag", "\"a\""}},
       {{"ETag", "\"b\""}},
       false,
       "\"a\"",
       "ETag \"b\" is not the \"a\" it started with"},
      {"weak ETag",
       {{"ETag", "W/\"a\""}},
       {{"ETag", "W/\"b\""}},
       false,
       "",
       "ETag W/\"b\" is not the W/\"a\" it started with"},
      {"Last-Modified only",
       {{"Last-Modified", kMonday}},
       {{"Last-Modified", kTuesday}},
       false,
       "",
       "Last-Modified \"Tue, 03 Jun 2025 10:00:00 GMT\" is not the \"Mon, 02 Jun 2025 "
       "10:00:00 GMT\" it started with"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRun run;
    const ServedVersion before{old_data, c.old_validators};
    const ServedVersion after{new_data, c.new_validators};
    // Request 1 is the size probe and request 2 the part, cut after 1000 bytes; every later
    // request sees the new version.
    run.server.route("/f.bin", [&](const auto& req, auto& res, int nth) {
      if (nth == 1) return serve_version(req, res, before, c.honours_if_range);
      if (nth == 2) {
        return serve_version(req, res, before, c.honours_if_range, {.cut_after = 1000});
      }
      serve_version(req, res, after, c.honours_if_range);
    });
    auto result = run.run(run.server.url("/f.bin"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "download error");
    // The partly written file is removed instead of being left with the old version's bytes.
    EXPECT_FALSE(std::filesystem::exists(run.dir.path() / "f.bin"));
    const auto seen = run.server.requests("/f.bin");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(run.server.ranges("/f.bin"),
              (std::vector<std::string>{"", "bytes=0-4999", "bytes=1000-4999"}));
    EXPECT_EQ(header_sent(seen[0].headers, "If-Range"), "");
    // Only a strong ETag is sent as If-Range. A weak ETag or a bare Last-Modified never is, so in
    // those cases the change shows only when the answer's validators are compared with the first
    // ones.
    EXPECT_EQ(header_sent(seen[1].headers, "If-Range"), c.if_range_sent);
    EXPECT_EQ(header_sent(seen[2].headers, "If-Range"), c.if_range_sent);
    // the broken connection, then the other version, which ends the part at once
    const auto retries = run.log.messages_starting_with("part retries");
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(
        retries[1],
        "part retries 2, offset 1000, download error: the file changed on the server: " + c.change);
    // The removal is logged once, with the address and the path removed.
    EXPECT_EQ(run.log.messages_starting_with(run.server.url("/f.bin") + " changed"),
              std::vector<std::string>{run.server.url("/f.bin") +
                                       " changed on the server during the download, removing " +
                                       (run.dir.path() / "f.bin").string()});
  }
}

// The attempt after a change of version asks for one whole-file answer. When that answer
// breaks off, the resume must come from the version of the bytes it continues; a server
// behind a load balancer may answer it from a node with validators of its own, over the
// same bytes or over a file that really changed. Another version begins the stream again
// from the first byte, so the file always holds one answer's bytes whole.
TEST(DownloadFile, AWholeFileStreamBeginsAgainWhenItsResumeMeetsAnotherVersion) {
  constexpr std::size_t kSize = 5000;
  const std::string same = patterned_bytes(kSize, 1);
  struct Case {
    const char* name;
    bool validators_change;  // every answer has an ETag of its own
    bool bytes_change;       // every answer carries other bytes
    bool honours_if_range;
    std::vector<std::string> ranges;
    int answer_written;  // the answer whose bytes the file holds, counted from 1
    std::vector<std::string> after_the_cut;  // the "part retries" lines after the first
  };
  // The line logged when a resume sent with If-Range "2" meets an answer tagged "3" from a server
  // that ignores If-Range.
  const std::string changed =
      "part retries 2, offset 0, download error: the file changed on the server: ETag \"3\" is "
      "not the \"2\" it started with";
  const std::vector<Case> cases = {
      {"one version throughout: the resume continues the stream",
       false,
       false,
       false,
       {"", "", "bytes=1000-4999"},
       2,
       {}},
      {"same bytes, new validators, If-Range honoured",
       true,
       false,
       true,
       {"", "", "bytes=1000-4999"},
       3,
       {}},
      {"same bytes, new validators, If-Range ignored",
       true,
       false,
       false,
       {"", "", "bytes=1000-4999", ""},
       4,
       {changed}},
      {"new bytes every answer, If-Range honoured",
       true,
       true,
       true,
       {"", "", "bytes=1000-4999"},
       3,
       {}},
      {"new bytes every answer, If-Range ignored",
       true,
       true,
       false,
       {"", "", "bytes=1000-4999", ""},
       4,
       {changed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With changes on, answer n carries bytes patterned from seed n and ETag "n"; otherwise it
    // carries the shared bytes and ETag "1". This lets the test rebuild any answer's expected
    // content afterwards.
    auto answer = [&](int nth) {
      return ServedVersion{c.bytes_change ? patterned_bytes(kSize, nth) : same,
                           {{"ETag", fmt::format("\"{}\"", c.validators_change ? nth : 1)}}};
    };
    FileRun run;
    run.server.route("/f.bin", [&](const auto& req, auto& res, int nth) {
      // the whole-file answer breaks off after 1000 bytes
      serve_version(req, res, answer(nth), c.honours_if_range,
                    nth == 2 ? BodyPlan{.cut_after = 1000} : BodyPlan{});
    });
    const std::string url = run.server.url("/f.bin");
    auto path = run.run_whole(url);
    ASSERT_TRUE(path.has_value()) << path.error().error.message();
    // Compares without printing, since a mismatch would dump two 5000-byte strings.
    EXPECT_TRUE(read_file(*path) == answer(c.answer_written).data);
    EXPECT_EQ(run.server.ranges("/f.bin"), c.ranges);
    // a resume asks for the version of the answer that began the stream
    const auto seen = run.server.requests("/f.bin");
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(header_sent(seen[1].headers, "If-Range"), "");
    // The whole-file request carries no If-Range, while the resume names answer 2's ETag, the
    // version whose bytes it continues.
    EXPECT_EQ(header_sent(seen[2].headers, "If-Range"), answer(2).validators[0].second);
    auto retries = run.log.messages_starting_with("part retries");
    ASSERT_FALSE(retries.empty());
    // The first retry is the cut at byte 1000 and its reason varies, so only its prefix is fixed;
    // the remaining retries must match exactly.
    EXPECT_TRUE(retries[0].starts_with("part retries 1, offset 1000, download error: "))
        << retries[0];
    retries.erase(retries.begin());
    EXPECT_EQ(retries, c.after_the_cut);
    EXPECT_EQ(
        run.log.messages_starting_with(url + " is fetched"),
        std::vector<std::string>{
            url + " is fetched as one whole-file answer: its version changed between answers"});
    // what a stream that begins again writes over is not counted twice
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back().bytes, kSize);
    EXPECT_LE(run.most_counted(), kSize);
  }
}

// A host that ignores Range answers every part with the whole file. The first such answer
// is the file: the part that got it takes the file as its one stream and the other parts
// stop, so the download ends after one request per part. Beside it, a host that honours
// Range keeps its parallel parts; and where nodes differ, a whole answer takes over from a
// part that has already written, without those bytes counted twice.
TEST(DownloadFile, AWholeFileAnswerToAnyPartIsTheFilesOneStream) {
  // just over the single-part limit: two parts
  const std::string data = patterned_bytes(kSinglePartLimit + 1, 5);
  // With kSinglePartLimit + 1 bytes split in two, the first part holds ceil(size/2) = 26 214 401
  // bytes and the second the rest, up to the last byte.
  const std::string first_part = "bytes=0-26214400";
  const std::string second_part = "bytes=26214401-52428800";
  enum class Host : std::uint8_t { IgnoresRange, HonoursRange, SecondPartWholeAfterTheFirstWrote };
  struct Case {
    const char* name;
    Host host;
  };
  const Case cases[] = {
      {"ignores Range", Host::IgnoresRange},
      {"honours Range", Host::HonoursRange},
      {"the second part answered whole once the first has written",
       Host::SecondPartWholeAfterTheFirstWrote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRun run;
    run.client = loopback_client(std::chrono::seconds(30));
    std::atomic<bool> first_part_wrote{false};
    run.server.route("/big.bin", [&](const auto& req, auto& res, int) {
      const std::string range = req.get_header_value("Range");
      // The size probe, and every request on the host that honours Range, gets a proper ranged
      // answer.
      if (range.empty() || c.host == Host::HonoursRange) return serve_ranged(req, res, data);
      if (c.host == Host::SecondPartWholeAfterTheFirstWrote) {
        if (range == first_part) return serve_ranged(req, res, data);
        // The second part's answer waits up to 1000 times 10 ms for the download to count 1 MiB,
        // so the first part has written before the whole answer arrives.
        for (int i = 0; i < 1000 && run.latest < 1'048'576 && !run.server.stopping(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Records whether the wait ended because the first part had written rather than on
        // time-out; the switch below requires that it did.
        first_part_wrote = run.latest >= 1'048'576;
      }
      // serve_whole sends the entire file regardless of the Range asked for.
      serve_whole(res, data);
    });
    const std::string url = run.server.url("/big.bin");
    auto path = run.run(url);
    ASSERT_TRUE(path.has_value()) << path.error().message();
    const std::string written = read_file(*path);
    ASSERT_EQ(written.size(), data.size());
    EXPECT_TRUE(written == data);
    auto ranges = run.server.ranges("/big.bin");
    std::sort(ranges.begin(), ranges.end());
    // Where Range is ignored, the first whole answer may stop the other part before it
    // has asked: no part asks twice, and nothing but the size request and the parts asks.
    const std::vector<std::string> all_asked{"", first_part, second_part};
    if (c.host == Host::IgnoresRange) {
      // std::includes needs both lists sorted; all_asked already is, and ranges was sorted above.
      // At least two entries means the probe and one part.
      EXPECT_TRUE(std::includes(all_asked.begin(), all_asked.end(), ranges.begin(), ranges.end()))
          << ::testing::PrintToString(ranges);
      EXPECT_GE(ranges.size(), 2u) << ::testing::PrintToString(ranges);
    } else {
      EXPECT_EQ(ranges, all_asked);
    }
    auto takeover = [&](const char* part) {
      return url + " answered part " + part +
             " with the whole file, which the part takes as the file's one stream";
    };
    const auto took = run.log.messages_starting_with(url + " answered part");
    // Exactly one part takes over when Range is ignored, and either part may be first; with the
    // mixed host it must be the second.
    switch (c.host) {
      case Host::IgnoresRange:
        ASSERT_EQ(took.size(), 1u);
        EXPECT_TRUE(took[0] == takeover("0-26214400") || took[0] == takeover("26214401-52428800"))
            << took[0];
        break;
      case Host::HonoursRange:
        EXPECT_TRUE(took.empty());
        break;
      case Host::SecondPartWholeAfterTheFirstWrote:
        EXPECT_TRUE(first_part_wrote.load());
        EXPECT_EQ(took, std::vector<std::string>{takeover("26214401-52428800")});
        break;
    }
    // A whole answer taking over is not a failure, so no retry is logged.
    EXPECT_TRUE(run.log.messages_starting_with("part retries").empty());
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back().bytes, data.size());
    EXPECT_LE(run.most_counted(), data.size());
  }
}

// A server that states no validator cannot show a replaced file; the digest check is left
// to find it.
TEST(DownloadFile, WithoutValidatorsAReplacedFileGoesUnseen) {
  FileRun run;
  const std::string old_data = patterned_bytes(5000, 1);
  const std::string new_data = patterned_bytes(5000, 2);
  // The same request sequence as the replaced-file test, but the answers carry no ETag or
  // Last-Modified.
  run.server.route("/f.bin", [&](const auto& req, auto& res, int nth) {
    if (nth == 1) return serve_ranged(req, res, old_data);
    if (nth == 2) return serve_ranged(req, res, old_data, {.cut_after = 1000});
    serve_ranged(req, res, new_data);
  });
  auto path = run.run(run.server.url("/f.bin"));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  // The file stitches the first 1000 old bytes to the new remainder, which only a digest check
  // would catch.
  EXPECT_EQ(read_file(*path), old_data.substr(0, 1000) + new_data.substr(1000));
  for (const auto& seen : run.server.requests("/f.bin")) {
    // With no validator to name, no request carries If-Range.
    EXPECT_EQ(header_sent(seen.headers, "If-Range"), "");
  }
}

// What a misconfigured server does with a download: compress each range anyway.
TEST(DownloadFile, AnEncodedAnswerIsNeverWrittenAsFileData) {
  FileRun run;
  const std::string data = patterned_bytes(5000);
  std::ofstream(run.dir.path() / "plain", std::ios::binary) << data;
  // gzip -n leaves the original name and time stamp out of the header, so the compressed bytes
  // depend only on the data.
  ASSERT_EQ(ks::testing::run_tool(run.dir.path(), {"gzip", "-n", "plain"}), 0);
  const std::string gzipped = read_file(run.dir.path() / "plain.gz");
  run.server.route("/f.bin", [&](const auto& req, auto& res, int) {
    // The size probe gets a plain answer; only the part requests are compressed.
    if (!req.has_header("Range")) return serve_ranged(req, res, data);
    res.status = 206;
    res.set_header("Content-Range", "bytes 0-4999/5000");
    res.set_header("Content-Encoding", "gzip");
    // The body is the gzip stream, while Content-Range claims the 5000 uncompressed bytes.
    send_bytes(res, gzipped, 0, gzipped.size());
  });
  auto result = run.run(run.server.url("/f.bin"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "download error");
  // None of the encoded bytes reach f.bin, and no progress is reported.
  EXPECT_EQ(read_file(run.dir.path() / "f.bin"), "");
  EXPECT_TRUE(run.messages.empty());
  const auto seen = run.server.requests("/f.bin");
  // The size probe plus three attempts at the part, each asking for identity encoding and each
  // rejected for its Content-Encoding.
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& request : seen) {
    EXPECT_EQ(header_sent(request.headers, "Accept-Encoding"), "identity");
  }
  EXPECT_EQ(
      run.log.messages_starting_with("part retries"),
      (std::vector<std::string>{"part retries 1, offset 0, download error: answer encoded with "
                                "Content-Encoding \"gzip\"",
                                "part retries 2, offset 0, download error: answer encoded with "
                                "Content-Encoding \"gzip\"",
                                "part retries 3, offset 0, download error: answer encoded with "
                                "Content-Encoding \"gzip\""}));
}

TEST(DownloadFile, AStatedSizeOfZeroIsACompleteEmptyFile) {
  FileRun run;
  // An older file of the same name must end up replaced by an empty one.
  std::ofstream(run.dir.path() / "empty.bin") << "older file";
  run.server.route("/empty.bin", [](const auto& req, auto& res, int) {
    // A Range request would get 416; the ranges check below shows none is sent.
    if (req.has_header("Range")) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */0");
      return;
    }
    res.set_content("", "application/octet-stream");
  });
  const std::string url = run.server.url("/empty.bin");
  auto path = run.run(url);
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, (run.dir.path() / "empty.bin").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
  EXPECT_EQ(std::filesystem::file_size(*path), 0u);
  EXPECT_EQ(run.server.ranges("/empty.bin"), std::vector<std::string>{""});
  EXPECT_TRUE(run.messages.empty());
  // A stated size of zero plans no parts, so only the probe is made and no progress is sent.
  EXPECT_EQ(run.log.messages_starting_with(url + " total_size is"),
            std::vector<std::string>{url + " total_size is: 0, parts is: 0, part_size is: 0"});
}

TEST(DownloadFile, ServerIgnoringRangeStillGivesTheFileInOnePart) {
  FileRun run;
  const std::string data = patterned_bytes(70'000);
  // Every request, the probe included, gets the whole file with no ranged answer, yet the single
  // part still completes.
  run.server.route("/f.bin", [&](const auto&, auto& res, int) { serve_whole(res, data); });
  auto path = run.run(run.server.url("/f.bin"));
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(read_file(*path), data);
}

TEST(DownloadFile, FailsBeforeAnyRequestForUnusableNames) {
  FileRun run;
  run.server.route("/", [](const auto&, auto& res, int) { res.set_content("x", "text/plain"); });
  // Each address yields a name the downloader refuses, or no name at all.
  const std::vector<std::string> urls = {
      run.server.url("/dir/"),
      run.server.url("/x/%2e%2e"),
      run.server.url("/C:evil.exe"),
      "other://" + run.server.host() + "/a\\b",
      "not an address",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto result = run.run(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "download error");
  }
  // None of them reaches the server, logs a start, or leaves anything in the folder.
  EXPECT_TRUE(run.server.requests("/").empty());
  EXPECT_TRUE(run.server.requests("/C:evil.exe").empty());
  EXPECT_TRUE(run.log.messages_starting_with("start download").empty());
  EXPECT_TRUE(std::filesystem::is_empty(run.dir.path()));
}

TEST(DownloadFile, FailedSizeRequestLeavesTheFolderUntouched) {
  FileRun run;
  std::ofstream(run.dir.path() / "f.bin") << "older file";
  run.server.route("/f.bin", [](const auto&, auto& res, int) {
    res.status = 404;
    res.set_content("<html>gone</html>", "text/html");
  });
  auto result = run.run(run.server.url("/f.bin"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "download error");
  EXPECT_EQ(run.server.requests("/f.bin").size(), 1u);
  // The older file is untouched, because the failed probe stops the download before the file is
  // written.
  EXPECT_EQ(read_file(run.dir.path() / "f.bin"), "older file");
  EXPECT_TRUE(run.messages.empty());
}

TEST(DownloadFile, MissingFolderIsADownloadError) {
  ScriptedServer server;
  const std::string data = patterned_bytes(100);
  server.route("/f.bin", [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
  ks::testing::TempDir dir;
  // No collector drains this channel; the download fails before any progress fills the buffer.
  auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
  // The target folder does not exist, and the failure surfaces as the generic download error.
  auto result = download_named(server.url("/f.bin"), dir.path() / "missing", loopback_client(), {},
                               std::move(sender));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "download error");
}

TEST(DownloadFile, ClosedProgressChannelFailsWithTheSendError) {
  ScriptedServer server;
  const std::string data = patterned_bytes(100'000);
  server.route("/f.bin", [&](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
  ks::testing::TempDir dir;
  auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
  // With the receiver closed first, the first progress send fails, and the download returns that
  // send error instead of download error.
  receiver.close();
  auto result =
      download_named(server.url("/f.bin"), dir.path(), loopback_client(), {}, std::move(sender));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "channel closed");
}

// Without a stated size the one part asks for every byte there could be. A server that
// states no size either clamps that range to the file or ignores it and sends the whole
// file; both bodies are the file, however long.
TEST(DownloadFile, UnknownSizeAsksForEverythingFromTheStart) {
  const std::string data = patterned_bytes(5000);
  struct Case {
    const char* name;
    std::string part_answer;  // to the part's request for everything
  };
  const Case cases[] = {
      {"clamps the range",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n"
       "Content-Length: 5000\r\nConnection: close\r\n\r\n" +
           data},
      {"ignores the range", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ks::testing::TempDir dir;
    ks::testing::CapturedLog log{{.target = log::kDownload, .debug = true}};
    // RawServer answers each request from its raw head text, which allows answers the scripted
    // server would not produce.
    RawServer server(RawServer::answer_with([&](const std::string& head) {
      // With no stated size, the one part asks for bytes 0 to the largest std::uint64_t value.
      if (head.find("Range: bytes=0-18446744073709551615\r\n") != std::string::npos) {
        return c.part_answer;
      }
      if (head.find("Range:") != std::string::npos) {
        // Any other Range request gets 416, so a part asking for a different range would fail the
        // case.
        return std::string("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
      }
      // The probe's answer has no Content-Length and ends by closing the connection, so no size is
      // stated.
      return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + data;
    }));
    auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
    // No FileRun here, so this thread drains progress itself; the join at the end succeeds once
    // the download drops its sender.
    auto drain = runtime::spawn([rx = std::move(receiver)]() mutable {
      while (rx.recv()) {
      }
    });
    const std::string url = server.url("/f.bin");
    auto path = download_named(url, dir.path(), loopback_client(), {}, std::move(sender));
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_EQ(read_file(*path), data);
    // Two requests: the probe and the one part.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(log.messages_starting_with(url + " total_size is"),
              std::vector<std::string>{url + " total_size is: 0, parts is: 1, part_size is: 0"});
    // The log records the total as 0, one part, a part size of 0, and the part's range from 0 to
    // the largest std::uint64_t value.
    EXPECT_EQ(log.messages_starting_with("start download " + url),
              std::vector<std::string>{"start download " + url + " part: 0 18446744073709551615"});
    EXPECT_TRUE(drain.join().has_value());
  }
}

}  // namespace
}  // namespace ks::download

#include "download/download.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "download/attempt_lines.hpp"
#include "download/component_download.hpp"
#include "download/digests.hpp"
#include "download/range_serving.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "support/captured_log.hpp"
#include "support/child_role.hpp"
#include "support/file_contents.hpp"
#include "support/loopback_server.hpp"
#include "support/role_child.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace ks::download {
namespace {

using ks::testing::ScriptedServer;

using Lines = std::vector<std::string>;

using ks::testing::read_file;

int next_run_number() {
  static std::atomic<int> runs{0};
  return ++runs;
}

// Runs one component task into `cache` as the install flow does, collecting the progress
// it sent into `messages`.
InstalledComponent run_component(Component component, const std::filesystem::path& cache,
                                 std::string alternate_feed_url,
                                 std::vector<DownloadProgress>& messages) {
  auto [sender, receiver] = runtime::make_channel<DownloadProgress>(100);
  auto collector = runtime::spawn([&messages, rx = std::move(receiver)]() mutable {
    while (auto message = rx.recv()) messages.push_back(*message);
  });
  const std::string name = cache_file_names({component}).front();
  auto record = download_component(std::move(component), cache, name, std::move(alternate_feed_url),
                                   std::move(sender));
  EXPECT_TRUE(collector.join().has_value());
  return record;
}

// The maker's server, the alternate host (which also serves the alternate feed), the
// download folder, the log of the component task and the progress it sent.
struct ComponentRun {
  ScriptedServer main;
  ScriptedServer alternate;
  ks::testing::TempDir cache;
  ks::testing::CapturedLog log{{.target = log::kMain, .debug = true}};
  std::vector<DownloadProgress> messages;

  ks::testing::ScopedEnv no_proxy{"no_proxy", "127.0.0.1,localhost"};
  ks::testing::ScopedEnv alternate_host{"KESTREL_ALTERNATE_HOST", alternate.host()};

  // The feed cache lives as long as the test program and keeps a feed under its address,
  // and a later run's server can get an earlier run's port: each run's feed has an
  // address of its own, so that no run reads a feed that an earlier one served.
  const int number = next_run_number();
  std::string feed_url() const {
    return alternate.url("/config/latest.yml?run=" + std::to_string(number));
  }

  void serve_alternate_feed(const std::string& role, const std::string& md5) {
    const std::string yaml =
        "version: 9.9.9\n"
        "files:\n"
        "  - url: setup.exe\n"
        "    sha512: abc\n"
        "    size: 3\n"
        "componments:\n"
        "  - role: " +
        role +
        "\n"
        "    version: 9.9.9\n"
        "    url: " +
        role +
        ".7z\n"
        "    md5: " +
        md5 +
        "\n"
        "    size: 10\n";
    alternate.route("/config/latest.yml",
                    [yaml](const auto&, auto& res, int) { res.set_content(yaml, "text/yaml"); });
  }

  InstalledComponent run(Component component, std::string alternate_feed_url) {
    return run_component(std::move(component), cache.path(), std::move(alternate_feed_url),
                         messages);
  }

  Lines messages_of_log() const { return log.messages(); }
};

void serve_file(ScriptedServer& server, const std::string& path, const std::string& data) {
  server.route(path, [data](const auto& req, auto& res, int) { serve_ranged(req, res, data); });
}

TEST(ComponentDownload, AcceptsAMatchingDigestOfEitherKind) {
  const std::string data = patterned_bytes(20'000);
  for (const Digest& digest : {md5_digest(data), sha512_digest(data)}) {
    const std::string& expected = digest.text;
    SCOPED_TRACE(expected);
    ComponentRun run;
    serve_file(run.main, "/files/app.7z", data);
    const std::string url = run.main.url("/files/app.7z");
    auto record = run.run({"app", "1.2.3", url, digest, 20'000}, run.feed_url());
    const std::string path = (run.cache.path() / "app.7z").string();
    EXPECT_EQ(record, (InstalledComponent{"app", "1.2.3", 20'000, expected, path}));
    EXPECT_EQ(read_file(path), data);
    const auto seen = run.main.requests("/files/app.7z");
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) EXPECT_EQ(request.params.find("t")->second, "1.2.3");
    EXPECT_EQ(run.messages_of_log(),
              (Lines{lines::start("app", "1.2.3", url, expected), lines::attempt(1, "app"),
                     lines::downloaded("app"), lines::end("app")}));
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back().role, "app");
    EXPECT_EQ(run.messages.back().bytes, data.size());
  }
}

TEST(ComponentDownload, EmptyDigestAcceptsTheFirstDownloadUnchecked) {
  ComponentRun run;
  serve_file(run.main, "/files/app.7z", "content");
  const std::string url = run.main.url("/files/app.7z");
  auto record = run.run({"app", "1", url, {}, 7}, run.feed_url());
  EXPECT_EQ(record.path, (run.cache.path() / "app.7z").string());
  EXPECT_EQ(run.messages_of_log(), (Lines{lines::start("app", "1", url, ""),
                                          lines::attempt(1, "app"), lines::end("app")}));
}

TEST(ComponentDownload, AnEmptyFileIsDownloadedAndChecked) {
  ComponentRun run;
  run.main.route("/files/empty.7z", [](const auto& req, auto& res, int) {
    if (req.has_header("Range")) {
      res.status = 416;
      return;
    }
    res.set_content("", "application/octet-stream");
  });
  const std::string url = run.main.url("/files/empty.7z");
  auto record = run.run({"app", "1", url, md5_digest(""), 0}, run.feed_url());
  const std::string path = (run.cache.path() / "empty.7z").string();
  EXPECT_EQ(record, (InstalledComponent{"app", "1", 0, md5_hex(""), path}));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(run.main.ranges("/files/empty.7z"), Lines{""});
  EXPECT_EQ(run.messages_of_log(),
            (Lines{lines::start("app", "1", url, md5_hex("")), lines::attempt(1, "app"),
                   lines::downloaded("app"), lines::end("app")}));
}

// The log of component "app" 1 whose first download failed and whose second was accepted.
Lines accepted_at_the_second_attempt(const std::string& url, const std::string& md5) {
  return {lines::start("app", "1", url, md5), lines::attempt(1, "app"),
          lines::attempt_failed(1, url),      lines::attempt(2, "app"),
          lines::downloaded("app"),           lines::end("app")};
}

// A file replaced on the server while the first attempt fetched it fails that attempt,
// and the next attempt fetches the new file whole.
TEST(ComponentDownload, AFileReplacedDuringAnAttemptCostsThatAttempt) {
  ComponentRun run;
  const std::string old_data = patterned_bytes(4'000, 8);
  const std::string new_data = patterned_bytes(4'000, 9);
  run.main.route("/files/app.7z", [&](const auto& req, auto& res, int nth) {
    // the size request and the first 1000 bytes of the old file, then only the new one
    const bool old = nth <= 2;
    res.set_header("ETag", old ? "\"old\"" : "\"new\"");
    serve_ranged(req, res, old ? old_data : new_data,
                 nth == 2 ? BodyPlan{.cut_after = 1000} : BodyPlan{});
  });
  const std::string url = run.main.url("/files/app.7z");
  auto record = run.run({"app", "1", url, md5_digest(new_data), 4'000}, run.feed_url());
  const std::string path = (run.cache.path() / "app.7z").string();
  EXPECT_EQ(record, (InstalledComponent{"app", "1", 4'000, md5_hex(new_data), path}));
  EXPECT_EQ(read_file(path), new_data);
  EXPECT_EQ(run.messages_of_log(), accepted_at_the_second_attempt(url, md5_hex(new_data)));
}

// Nodes behind a load balancer serve the same bytes, each with validators of its own, so
// ranged parts never agree with the size request. The attempt after the change asks for
// one whole-file answer, which is one version whatever its validators: the digest decides.
TEST(ComponentDownload, AHostWhoseValidatorsDifferFromAnswerToAnswerConverges) {
  const std::string data = patterned_bytes(5'000, 12);
  struct Case {
    const char* name;
    std::function<net::Headers(int nth)> validators;
    bool honours_if_range;
    std::string change;  // how the log says what changed at the first part
  };
  const std::vector<Case> cases = {
      {"strong ETag, If-Range honoured",
       [](int nth) {
         return net::Headers{{"ETag", fmt::format("\"{}\"", nth)}};
       },
       true, "ETag \"2\" is not the \"1\" it started with"},
      {"strong ETag, If-Range ignored",
       [](int nth) {
         return net::Headers{{"ETag", fmt::format("\"{}\"", nth)}};
       },
       false, "ETag \"2\" is not the \"1\" it started with"},
      {"weak ETag",
       [](int nth) {
         return net::Headers{{"ETag", fmt::format("W/\"{}\"", nth)}};
       },
       false, "ETag W/\"2\" is not the W/\"1\" it started with"},
      {"Last-Modified seconds apart",
       [](int nth) {
         return net::Headers{
             {"Last-Modified", fmt::format("Mon, 02 Jun 2025 10:00:{:02} GMT", nth)}};
       },
       false,
       "Last-Modified \"Mon, 02 Jun 2025 10:00:02 GMT\" is not the \"Mon, 02 Jun 2025 10:00:01 "
       "GMT\" it started with"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentRun run;
    ks::testing::CapturedLog download_log{{.target = log::kDownload}};
    run.main.route("/files/app.7z", [&](const auto& req, auto& res, int nth) {
      serve_version(req, res, {data, c.validators(nth)}, c.honours_if_range);
    });
    const std::string url = run.main.url("/files/app.7z");
    auto record = run.run({"app", "1", url, md5_digest(data), 5'000}, run.feed_url());
    const std::string path = (run.cache.path() / "app.7z").string();
    EXPECT_EQ(record, (InstalledComponent{"app", "1", 5'000, md5_hex(data), path}));
    EXPECT_EQ(read_file(path), data);
    EXPECT_EQ(run.messages_of_log(), accepted_at_the_second_attempt(url, md5_hex(data)));
    EXPECT_EQ(download_log.messages_starting_with("part retries"),
              Lines{"part retries 1, offset 0, download error: the file changed on the server: " +
                    c.change});
    EXPECT_EQ(download_log.messages_starting_with(url + "?t=1 is fetched"),
              Lines{url + "?t=1 is fetched as one whole-file answer: its version changed between "
                          "answers"});
    // the size request and the part, then the size request and the one whole-file answer
    EXPECT_EQ(run.main.ranges("/files/app.7z"), (Lines{"", "bytes=0-4999", "", ""}));
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back().bytes, data.size());
  }
}

// Digests in a form that the computed one never takes: a second identical mismatch asks
// the alternate feed, which cannot be read here, and that ends the attempts.
TEST(ComponentDownload, DigestsThatCanNeverMatchAreRejected) {
  const std::string data = patterned_bytes(5'000);
  struct Case {
    const char* name;
    DigestKind kind;
    std::string expected;
    std::string computed;
  };
  std::string upper = md5_hex(data);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases = {
      {"upper-case MD5", DigestKind::Md5Hex, upper, md5_hex(data)},
      {"hexadecimal SHA-256 length", DigestKind::Sha512Base64, std::string(64, 'a'),
       sha512_base64(data)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentRun run;
    serve_file(run.main, "/files/app.7z", data);
    const std::string url = run.main.url("/files/app.7z");
    auto record = run.run({"app", "1", url, {c.kind, c.expected}, 5'000}, run.feed_url());
    EXPECT_EQ(record, (InstalledComponent{"app", "1", 5'000, c.expected, std::nullopt}));
    const std::string mismatch = lines::digest_mismatch("app", c.computed, c.expected);
    EXPECT_EQ(run.messages_of_log(),
              (Lines{lines::start("app", "1", url, c.expected), lines::attempt(1, "app"),
                     lines::downloaded("app"), mismatch, lines::attempt(2, "app"),
                     lines::downloaded("app"), mismatch, lines::no_alternate_digest(),
                     lines::end("app")}));
    // the rejected file stays where it was written, but the record never points at it
    EXPECT_EQ(run.main.requests("/files/app.7z").size(), 4u);
  }
}

// The alternate feed's digest is checked as its own feed gives it: an MD5 that went stale
// may be followed by an MD5 or by a SHA-512.
TEST(ComponentDownload, RepeatedWrongDigestTakesTheAlternateFeedsDigest) {
  const std::string data = patterned_bytes(8'000);
  for (const std::string& alternate : {md5_hex(data), sha512_base64(data)}) {
    SCOPED_TRACE(alternate);
    ComponentRun run;
    serve_file(run.main, "/files/app.7z", data);
    run.serve_alternate_feed("app", alternate);
    const std::string url = run.main.url("/files/app.7z");
    const std::string stale(32, '0');
    auto record = run.run({"app", "2", url, {DigestKind::Md5Hex, stale}, 8'000}, run.feed_url());
    EXPECT_EQ(record, (InstalledComponent{"app", "2", 8'000, alternate,
                                          (run.cache.path() / "app.7z").string()}));
    const std::string mismatch = lines::digest_mismatch("app", md5_hex(data), stale);
    EXPECT_EQ(run.messages_of_log(),
              (Lines{lines::start("app", "2", url, stale), lines::attempt(1, "app"),
                     lines::downloaded("app"), mismatch, lines::attempt(2, "app"),
                     lines::downloaded("app"), mismatch, lines::alternate_digest("app", alternate),
                     lines::attempt(3, "app"), lines::downloaded("app"), lines::end("app")}));
  }
}

TEST(ComponentDownload, FailedLookupGoesStraightToTheAlternateHost) {
  ComponentRun run;
  const std::string good = patterned_bytes(6'000, 3);
  const std::string bad = patterned_bytes(6'000, 4);
  serve_file(run.main, "/dl.files/app.7z", bad);
  serve_file(run.alternate, "/dl.files/app.7z", good);
  const std::string url = run.main.url("/dl.files/app.7z");
  const std::string alternate_url = run.alternate.url("/dl.files/app.7z");
  auto record = run.run({"app", "3", url, md5_digest(good), 6'000}, run.feed_url());
  EXPECT_EQ(record, (InstalledComponent{"app", "3", 6'000, md5_hex(good),
                                        (run.cache.path() / "app.7z").string()}));
  EXPECT_EQ(read_file(*record.path), good);
  const std::string mismatch = lines::digest_mismatch("app", md5_hex(bad), md5_hex(good));
  EXPECT_EQ(run.messages_of_log(),
            (Lines{lines::start("app", "3", url, md5_hex(good)), lines::attempt(1, "app"),
                   lines::downloaded("app"), mismatch, lines::attempt(2, "app"),
                   lines::downloaded("app"), mismatch, lines::no_alternate_digest(),
                   lines::alternate_host(alternate_url), lines::end("app")}));
  const auto seen = run.alternate.requests("/dl.files/app.7z");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].params.empty());
}

// The feed's login belongs to the feed's host: every attempt there carries it, while the
// alternate host, which serves the last try, never sees it. No log line shows the password.
TEST(ComponentDownload, TheFeedsLoginStaysWithTheFeedsHost) {
  ComponentRun run;
  ks::testing::CapturedLog transfers({.target = log::kDownload, .debug = true});
  const std::string good = patterned_bytes(6'000, 3);
  run.main.route("/dl.files/app.7z", [](const auto&, auto& res, int) { res.status = 404; });
  serve_file(run.alternate, "/dl.files/app.7z", good);
  const std::string url = "http://user:s3cret@" + run.main.host() + "/dl.files/app.7z";
  const std::string shown = "http://user:***@" + run.main.host() + "/dl.files/app.7z";
  const std::string alternate_url = run.alternate.url("/dl.files/app.7z");
  auto record = run.run({"app", "3", url, md5_digest(good), 6'000}, run.feed_url());
  ASSERT_TRUE(record.path.has_value());
  EXPECT_EQ(read_file(*record.path), good);

  const auto login = httplib::make_basic_authentication_header("user", "s3cret");
  const auto at_main = run.main.requests("/dl.files/app.7z");
  ASSERT_EQ(at_main.size(), 3u);
  for (const auto& seen : at_main) {
    EXPECT_EQ(seen.header(login.first), login.second);
  }
  const auto at_alternate = run.alternate.requests("/dl.files/app.7z");
  ASSERT_EQ(at_alternate.size(), 2u);
  for (const auto& seen : at_alternate) EXPECT_EQ(seen.header(login.first), std::nullopt);

  EXPECT_EQ(run.messages_of_log(),
            (Lines{lines::start("app", "3", shown, md5_hex(good)), lines::attempt(1, "app"),
                   lines::attempt_failed(1, shown), lines::attempt(2, "app"),
                   lines::attempt_failed(2, shown), lines::attempt(3, "app"),
                   lines::attempt_failed(3, shown), lines::alternate_host(alternate_url),
                   lines::end("app")}));
  for (const auto& message : transfers.messages()) {
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
  }
}

// A download from the feed's own host keeps the login, and every line of the transfer shows
// the address with its password masked and otherwise as it is.
TEST(ComponentDownload, TransferLinesMaskTheLoginsPassword) {
  ComponentRun run;
  ks::testing::CapturedLog transfers({.target = log::kDownload, .debug = true});
  const std::string data = patterned_bytes(6'000, 5);
  serve_file(run.main, "/files/app.7z", data);
  const std::string url = "http://user:s3cret@" + run.main.host() + "/files/app.7z";
  const std::string shown = "http://user:***@" + run.main.host() + "/files/app.7z?t=2";
  auto record = run.run({"app", "2", url, md5_digest(data), 6'000}, run.feed_url());
  ASSERT_TRUE(record.path.has_value());

  const auto login = httplib::make_basic_authentication_header("user", "s3cret");
  const auto seen = run.main.requests("/files/app.7z");
  ASSERT_EQ(seen.size(), 2u);  // the size request and the one part
  for (const auto& request : seen) {
    EXPECT_EQ(request.header(login.first), login.second);
  }
  EXPECT_EQ(transfers.messages(),
            (Lines{"start download app to " + (run.cache.path() / "app.7z").string(),
                   shown + " total_size is: 6000, parts is: 1, part_size is: 6000",
                   "start download " + shown + " part: 0 5999",
                   "end download " + shown + " part: 0-5999"}));
}

// A file that failed a known digest is never accepted unchecked afterwards, neither by
// the last attempt nor by the alternate host.
TEST(ComponentDownload, EmptyAlternateDigestCountsAsNoAlternateDigest) {
  ComponentRun run;
  const std::string good = patterned_bytes(6'000, 3);
  const std::string bad = patterned_bytes(6'000, 4);
  serve_file(run.main, "/dl.files/app.7z", bad);
  serve_file(run.alternate, "/dl.files/app.7z", bad);
  run.serve_alternate_feed("app", "''");
  const std::string url = run.main.url("/dl.files/app.7z");
  auto record = run.run({"app", "3", url, md5_digest(good), 6'000}, run.feed_url());
  EXPECT_EQ(record, (InstalledComponent{"app", "3", 6'000, md5_hex(good), std::nullopt}));
  const std::string mismatch = lines::digest_mismatch("app", md5_hex(bad), md5_hex(good));
  EXPECT_EQ(run.messages_of_log(),
            (Lines{lines::start("app", "3", url, md5_hex(good)), lines::attempt(1, "app"),
                   lines::downloaded("app"), mismatch, lines::attempt(2, "app"),
                   lines::downloaded("app"), mismatch, lines::no_alternate_digest(),
                   lines::alternate_host(run.alternate.url("/dl.files/app.7z")), mismatch,
                   lines::end("app")}));
}

TEST(ComponentDownload, LookupAfterAFailedAttemptIsCheckedOnlyByTheAlternateHost) {
  ComponentRun run;
  const std::string stale_content = patterned_bytes(3'000, 5);
  const std::string fresh_content = patterned_bytes(3'000, 6);
  run.main.route("/dl.files/app.7z", [&](const auto& req, auto& res, int nth) {
    // the second attempt's size request fails; every other request is served
    if (nth == 3) {
      res.status = 503;
      return;
    }
    serve_ranged(req, res, stale_content);
  });
  serve_file(run.alternate, "/dl.files/app.7z", fresh_content);
  run.serve_alternate_feed("app", md5_hex(fresh_content));
  const std::string url = run.main.url("/dl.files/app.7z");
  const std::string expected(32, 'f');
  auto record = run.run({"app", "4", url, {DigestKind::Md5Hex, expected}, 3'000}, run.feed_url());
  EXPECT_EQ(record, (InstalledComponent{"app", "4", 3'000, md5_hex(fresh_content),
                                        (run.cache.path() / "app.7z").string()}));
  EXPECT_EQ(read_file(*record.path), fresh_content);
  const std::string mismatch = lines::digest_mismatch("app", md5_hex(stale_content), expected);
  EXPECT_EQ(
      run.messages_of_log(),
      (Lines{lines::start("app", "4", url, expected), lines::attempt(1, "app"),
             lines::downloaded("app"), mismatch, lines::attempt(2, "app"),
             lines::attempt_failed(2, url), lines::attempt(3, "app"), lines::downloaded("app"),
             mismatch, lines::alternate_digest("app", md5_hex(fresh_content)),
             lines::alternate_host(run.alternate.url("/dl.files/app.7z")), lines::end("app")}));
}

TEST(ComponentDownload, FailedDownloadsEndWithoutPath) {
  struct Case {
    const char* name;
    const char* path;
    std::string md5;
    bool alternate_tried;
  };
  const std::vector<Case> cases = {
      {"no alternate host for plain addresses", "/files/app.7z", std::string(32, 'a'), false},
      {"an unchecked file from the alternate host is refused", "/dl.files/app.7z", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentRun run;
    run.main.route(c.path, [](const auto&, auto& res, int) { res.status = 404; });
    serve_file(run.alternate, c.path, "alternate bytes");
    const std::string url = run.main.url(c.path);
    auto record = run.run({"app", "5", url, {DigestKind::Md5Hex, c.md5}, 15}, run.feed_url());
    EXPECT_EQ(record, (InstalledComponent{"app", "5", 15, c.md5, std::nullopt}));
    EXPECT_EQ(run.main.requests(c.path).size(), 3u);
    Lines expected{lines::start("app", "5", url, c.md5)};
    for (int attempt = 1; attempt <= 3; ++attempt) {
      expected.push_back(lines::attempt(attempt, "app"));
      expected.push_back(lines::attempt_failed(attempt, url));
    }
    if (c.alternate_tried) expected.push_back(lines::alternate_host(run.alternate.url(c.path)));
    expected.push_back(lines::end("app"));
    EXPECT_EQ(run.messages_of_log(), expected);
    EXPECT_EQ(run.alternate.requests(c.path).size(), c.alternate_tried ? 2u : 0u);
  }
}

TEST(ComponentDownload, AlternateHostFailureIsLogged) {
  ComponentRun run;
  run.main.route("/dl.files/app.7z", [](const auto&, auto& res, int) { res.status = 500; });
  run.alternate.route("/dl.files/app.7z", [](const auto&, auto& res, int) { res.status = 404; });
  const std::string url = run.main.url("/dl.files/app.7z");
  const std::string alternate_url = run.alternate.url("/dl.files/app.7z");
  auto record = run.run({"app", "6", url, {DigestKind::Md5Hex, std::string(32, 'a')}, 1}, "");
  EXPECT_FALSE(record.path.has_value());
  EXPECT_EQ(run.messages_of_log(),
            (Lines{lines::start("app", "6", url, std::string(32, 'a')), lines::attempt(1, "app"),
                   lines::attempt_failed(1, url), lines::attempt(2, "app"),
                   lines::attempt_failed(2, url), lines::attempt(3, "app"),
                   lines::attempt_failed(3, url), lines::alternate_host(alternate_url),
                   lines::alternate_host_failed(alternate_url), lines::end("app")}));
}

TEST(ComponentDownload, ClientThatCannotBeBuiltTriesNothing) {
  ComponentRun run;
  serve_file(run.main, "/dl.files/app.7z", "content");
  serve_file(run.alternate, "/dl.files/app.7z", "content");
  const std::string url = run.main.url("/dl.files/app.7z");
  auto record = [&] {
    ks::testing::ScopedEnv broken_proxy("HTTP_PROXY", "http://[not a host");
    return run.run({"app", "1", url, {}, 7}, run.feed_url());
  }();
  EXPECT_FALSE(record.path.has_value());
  // Between the start and the end only the client builder speaks, its refusal last; the
  // refusal's text and any line before it are the builder's own.
  const Lines log = run.messages_of_log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), lines::start("app", "1", url, ""));
  EXPECT_TRUE(log[log.size() - 2].starts_with(lines::client_failed(""))) << log[log.size() - 2];
  EXPECT_EQ(log.back(), lines::end("app"));
  EXPECT_EQ(run.log.messages_starting_with(lines::client_failed("")).size(), 1u);
  EXPECT_TRUE(run.log.messages_starting_with(lines::attempt(1, "app")).empty());
  EXPECT_TRUE(
      run.log.messages_starting_with(lines::alternate_host(run.alternate.url("/dl.files/app.7z")))
          .empty());
  EXPECT_TRUE(run.main.requests("/dl.files/app.7z").empty());
  EXPECT_TRUE(run.alternate.requests("/dl.files/app.7z").empty());
}

TEST(ComponentDownload, UnparsableAddressSkipsTheAlternateHostSilently) {
  ComponentRun run;
  const std::string url = "http://dl.[broken/app.7z";
  auto record = run.run({"app", "7", url, {}, 1}, "");
  EXPECT_FALSE(record.path.has_value());
  EXPECT_EQ(
      run.messages_of_log(),
      (Lines{lines::start("app", "7", url, ""), lines::attempt(1, "app"),
             lines::attempt_failed(1, url), lines::attempt(2, "app"), lines::attempt_failed(2, url),
             lines::attempt(3, "app"), lines::attempt_failed(3, url), lines::end("app")}));
}

// A download host that signs its addresses reads the whole query: the version must come
// as one more pair, never glued to the signature.
TEST(ComponentDownload, VersionJoinsTheHostsOwnQueryAsOneMorePair) {
  const std::string data = patterned_bytes(30'000);
  ComponentRun run;
  run.main.route("/signed/app.7z", [data](const httplib::Request& req, auto& res, int) {
    if (req.target != "/signed/app.7z?sig=X&t=2.4.0") {
      res.status = 403;
      res.set_content("signature mismatch", "text/plain");
      return;
    }
    serve_ranged(req, res, data);
  });
  const std::string url = run.main.url("/signed/app.7z?sig=X");
  auto record = run.run({"app", "2.4.0", url, md5_digest(data), 30'000}, "");
  EXPECT_EQ(record.path, (run.cache.path() / "app.7z").string());
  EXPECT_EQ(run.messages_of_log(),
            (Lines{lines::start("app", "2.4.0", url, md5_hex(data)), lines::attempt(1, "app"),
                   lines::downloaded("app"), lines::end("app")}));
  for (const auto& seen : run.main.requests("/signed/app.7z")) {
    EXPECT_EQ(seen.params.find("sig")->second, "X");
    EXPECT_EQ(seen.params.find("t")->second, "2.4.0");
  }
}

TEST(VersionedAddress, AddsTheVersionAsOneMoreQueryPair) {
  struct Case {
    const char* url;
    const char* version;
    const char* expected;
  };
  const Case cases[] = {
      // Without a query the address is the one always asked for.
      {"https://dl.h.test/a.7z", "2.4.0", "https://dl.h.test/a.7z?t=2.4.0"},
      {"https://dl.h.test/x y/a.7z", "2.4.0 beta", "https://dl.h.test/x%20y/a.7z?t=2.4.0%20beta"},
      {"https://dl.h.test/a.7z?sig=X", "2.4.0", "https://dl.h.test/a.7z?sig=X&t=2.4.0"},
      {"https://dl.h.test/a.7z?", "2.4.0", "https://dl.h.test/a.7z?t=2.4.0"},
      // A fragment never leaves the machine, so the version must not end up in it.
      {"https://dl.h.test/a.7z#top", "2.4.0", "https://dl.h.test/a.7z?t=2.4.0#top"},
      {"https://dl.h.test/a.7z?sig=X#top", "1", "https://dl.h.test/a.7z?sig=X&t=1#top"},
      // A version's own "&", "#" or "+" cannot add a pair or cut the address.
      {"https://dl.h.test/a.7z?sig=X", "1&sig=Y", "https://dl.h.test/a.7z?sig=X&t=1%26sig%3DY"},
      {"https://dl.h.test/a.7z", "1.0+b#2", "https://dl.h.test/a.7z?t=1.0%2Bb%232"},
      // An address that does not parse fails in the download as it always did.
      {"http://dl.[broken/app.7z", "7", "http://dl.[broken/app.7z?t=7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versioned_address(c.url, c.version), c.expected) << c.url << " + " << c.version;
  }
}

// A local copy is checked against the record's digest as a downloaded file is; a record
// without a digest takes the copy unchecked.
TEST(ComponentDownload, LocalComponentIsCopiedUnderItsRoleAndChecked) {
  const std::string content = "local archive";
  struct Case {
    const char* name;
    Digest digest;
    bool accepted;
  };
  const Case cases[] = {
      {"matching MD5", md5_digest(content), true},
      {"matching SHA-512", sha512_digest(content), true},
      {"no digest", {}, true},
      {"MD5 of other bytes", md5_digest("the release's archive"), false},
      {"SHA-512 of other bytes", sha512_digest("the release's archive"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentRun run;
    ks::testing::TempDir source;
    const auto file = source.path() / "app.7z";
    std::ofstream(file, std::ios::binary) << content;
    std::ofstream(run.cache.path() / "app", std::ios::binary) << "an older and longer copy";
    const std::string& md5 = c.digest.text;
    auto record = run.run({"app", "1", file.string(), c.digest, 999}, "");
    const std::string destination = (run.cache.path() / "app").string();
    EXPECT_EQ(record, (InstalledComponent{"app", "1", 999, md5,
                                          c.accepted ? std::optional(destination) : std::nullopt}));
    EXPECT_EQ(read_file(destination), content);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].role, "app");
    EXPECT_EQ(run.messages[0].bytes, 999u);
    Lines expected{lines::start("app", "1", file.string(), md5), lines::copied(file.string())};
    if (!c.accepted) {
      const std::string computed =
          c.digest.kind == DigestKind::Md5Hex ? md5_hex(content) : sha512_base64(content);
      expected.push_back(lines::digest_mismatch("app", computed, md5));
    }
    expected.push_back(lines::end("app"));
    EXPECT_EQ(run.messages_of_log(), expected);
  }
}

// The download folder is the user's: a link planted under the role's name must not make
// the copy overwrite the file it points to.
TEST(ComponentDownload, LocalCopyReplacesALinkAtItsDestination) {
  ComponentRun run;
  ks::testing::TempDir elsewhere;
  const auto file = elsewhere.path() / "app.7z";
  const auto outside = elsewhere.path() / "system.conf";
  std::ofstream(file, std::ios::binary) << "local archive";
  std::ofstream(outside, std::ios::binary) << "must stay";
  std::filesystem::create_symlink(outside, run.cache.path() / "app");
  auto record = run.run({"app", "1", file.string(), md5_digest("local archive"), 13}, "");
  const auto destination = run.cache.path() / "app";
  EXPECT_EQ(record.path, destination.string());
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(destination)));
  EXPECT_EQ(read_file(destination), "local archive");
  EXPECT_EQ(read_file(outside), "must stay");
}

TEST(ComponentDownload, LocalCopyFailuresEndWithoutPathAndWithoutProgress) {
  ks::testing::TempDir source;
  const auto file = source.path() / "app.7z";
  std::ofstream(file, std::ios::binary) << "local archive";
  const std::string missing = std::make_error_code(std::errc::no_such_file_or_directory).message();
  struct Case {
    const char* name;
    std::string role;
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing source", "app", (source.path() / "missing.7z").string(), missing},
      {"capital HTTP is a local path", "app", "HTTP://127.0.0.1/app.7z", missing},
      {"role climbing out of the folder", "../escaped", file.string(),
       "role \"../escaped\" is not a plain file name"},
      {"role with a separator", "sub\\app", file.string(),
       "role \"sub\\app\" is not a plain file name"},
      {"role that is a drive", "C:", file.string(), "role \"C:\" is not a plain file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentRun run;
    auto record = run.run({c.role, "1", c.url, {}, 5}, "");
    EXPECT_FALSE(record.path.has_value());
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(run.messages_of_log(),
              (Lines{lines::start(c.role, "1", c.url, ""), lines::copy_failed(c.url, c.error),
                     lines::end(c.role)}));
    EXPECT_FALSE(std::filesystem::exists(run.cache.path().parent_path() / "escaped"));
    EXPECT_TRUE(std::filesystem::is_empty(run.cache.path()));
  }
}

// What a child task saw, one line each: the record's path, every progress message and every
// line of the main log.
Lines outcome_lines(const std::optional<std::string>& path,
                    const std::vector<DownloadProgress>& messages, const Lines& log) {
  Lines out{"path: " + path.value_or("none")};
  for (const auto& message : messages) {
    out.push_back(fmt::format("progress: {} {}", message.role, message.bytes));
  }
  for (const auto& line : log) out.push_back("log: " + line);
  return out;
}

// The most a child's files may grow: a copy that reads an endless device stops here
// instead of filling the disk.
constexpr rlim_t kChildFileBound = 16 << 20;

// One local copy, in a child whose files are held to kChildFileBound. Its inputs: the
// report file, the component's role, address, MD5 digest and stated size; it writes what
// it saw to the report (see outcome_lines).
const ks::testing::ChildRole kLocalCopy(
    "download.local-copy", [](const std::vector<std::string>& inputs) {
      const struct rlimit bound { kChildFileBound, kChildFileBound };
      if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return ks::testing::kChildSetupFailed;
      // A write beyond the bound fails rather than ending the child, so it still reports.
      std::signal(SIGXFSZ, SIG_IGN);
      const std::filesystem::path report = inputs.at(0);
      const std::filesystem::path cache = inputs.at(1);
      Component component{inputs.at(2),
                          "1",
                          inputs.at(3),
                          {DigestKind::Md5Hex, inputs.at(4)},
                          std::stoull(inputs.at(5))};
      ks::testing::CapturedLog log{{.target = log::kMain, .debug = true}};
      std::vector<DownloadProgress> messages;
      auto record = run_component(std::move(component), cache, "", messages);
      std::string text;
      for (const auto& line : outcome_lines(record.path, messages, log.messages())) {
        text += line + "\n";
      }
      ks::testing::write_file(report, text);
      return 0;
    });

// A component in an offline feed's folder is the user's: a link to the real file is
// theirs to follow, and a file of at most the stated size is copied. A pipe must not hold
// the install up, a device that never ends must not fill the disk, and a file larger than
// its feed says is refused; each fails like any copy, with nothing left in the cache. A
// file smaller than stated is copied, and its digest decides.
TEST(ComponentDownload, LocalCopyTakesOnlyARegularFileOfAtMostItsStatedSize) {
  const std::string bytes = patterned_bytes(300'000);
  const std::uint64_t size = bytes.size();
  ks::testing::TempDir elsewhere;
  const auto real = elsewhere.path() / "real.7z";
  ks::testing::write_file(real, bytes);
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const fs::path& at)> make;
    std::uint64_t stated_size;
    std::optional<std::string> error;  // none: copied and accepted
  };
  const auto regular = [&](const fs::path& at) { ks::testing::write_file(at, bytes); };
  const auto link_to = [](fs::path target) {
    return [target](const fs::path& at) { fs::create_symlink(target, at); };
  };
  const std::string not_regular = "the component file is not a regular file";
  const Case cases[] = {
      {"pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, size,
       not_regular},
      {"link to an endless device", link_to("/dev/zero"), size, not_regular},
      {"regular file larger than stated", regular, size - 1,
       fmt::format("the component file is larger than the {} bytes its feed states", size - 1)},
      {"link to the real file", link_to(real), size, std::nullopt},
      {"regular file of exactly the stated size", regular, size, std::nullopt},
      {"regular file smaller than stated", regular, size + 4096, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ks::testing::TempDir release;
    ks::testing::TempDir cache;
    ks::testing::TempDir reports;
    const auto source = release.path() / "app.7z";
    c.make(source);
    const auto report = reports.path() / "report";
    const std::string md5 = md5_hex(bytes);
    ks::testing::RoleChild child(kLocalCopy,
                                 {report.string(), cache.path().string(), "app", source.string(),
                                  md5, std::to_string(c.stated_size)},
                                 ks::testing::ChildAccount::Same);
    if (child.wait() != 0) {
      ADD_FAILURE() << "the copy did not end or did not report";
      continue;
    }
    const auto destination = cache.path() / "app";
    const Lines log{
        lines::start("app", "1", source.string(), md5),
        c.error ? lines::copy_failed(source.string(), *c.error) : lines::copied(source.string()),
        lines::end("app")};
    const Lines expected = c.error
                               ? outcome_lines(std::nullopt, {}, log)
                               : outcome_lines(destination.string(), {{"app", c.stated_size}}, log);
    EXPECT_EQ(read_file(report), fmt::format("{}\n", fmt::join(expected, "\n")));
    if (c.error) {
      EXPECT_TRUE(fs::is_empty(cache.path())) << "the failed copy left a file in the cache";
    } else {
      EXPECT_EQ(read_file(destination), bytes);
      EXPECT_EQ(std::distance(fs::directory_iterator(cache.path()), fs::directory_iterator()), 1);
    }
  }
}

}  // namespace
}  // namespace ks::download

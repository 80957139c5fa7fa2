/*
 * Tests the gzip packing of logs and the multipart error-report upload. gzip_bytes is checked
 * against zlib directly: the header, the CRC-32 and size trailer, a round trip through gunzip, and
 * a deflate stream identical to compress2 at level 6. gzip_file is checked against the gzip tool
 * and against paths that are not a regular file within the bound. ErrorReportUpload runs a
 * loopback HTTP server whose handler records every multipart part under a mutex. The tests compare
 * those records and the captured log lines with what upload_error_report sends, including servers
 * that answer with errors, stall or never answer.
 */
#include "report/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "report/report_fixture.hpp"
#include "support/file_contents.hpp"
#include "support/pipe_bound.hpp"

namespace ks::report {
namespace {

using ks::testing::CapturedLog;
using ::testing::ElementsAre;
using testing::ReportTest;

namespace fs = std::filesystem;

// Decodes one gzip member with zlib's own reader; nothing when it is not a whole, valid
// member.
std::optional<std::string> gunzip(const std::string& member) {
  z_stream stream{};
  // Window bits 15 plus 16 makes zlib accept only a gzip wrapper, so a raw or zlib-wrapped stream
  // fails here instead of decoding.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  // A first guess at the output size; the loop below doubles it whenever inflate has filled it, so
  // the guess only affects how often it grows.
  std::string out(member.size() * 4 + 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  int code = Z_OK;
  while (code == Z_OK) {
    // next_out and avail_out are set again after each resize, because resizing may move the
    // buffer.
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    code = inflate(&stream, Z_NO_FLUSH);
  }
  // Z_STREAM_END alone is not enough: input left over after the first member, such as a second
  // member or stray bytes, also makes the result nothing.
  bool whole = code == Z_STREAM_END && stream.avail_in == 0;
  out.resize(stream.total_out);
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

std::uint32_t little_endian_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Byte at+3 is the most significant, so the bytes 01 00 00 00 give 1.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

using ks::testing::write_file;

TEST(GzipBytes, FixedHeaderValidMemberAndTrailer) {
  const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::string binary;
  // 7919 is odd, so each run of 256 values covers every byte value, zeros included.
  for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
  for (const std::string& input : {std::string(), std::string("one line\n"), binary}) {
    auto member = gzip_bytes(input);
    ASSERT_TRUE(member.has_value());
    // Ten header bytes plus eight trailer bytes is the least any member can take, even for empty
    // input.
    ASSERT_GE(member->size(), 18u);
    EXPECT_EQ(member->substr(0, 10), header);
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
    // The trailer ends with the CRC-32 of the input and then its size, both little-endian.
    EXPECT_EQ(little_endian_at(*member, member->size() - 8), crc);
    EXPECT_EQ(little_endian_at(*member, member->size() - 4), input.size());
    EXPECT_EQ(gunzip(*member), input);
  }
  // The empty input: header, an empty final deflate block, CRC 0 and size 0.
  EXPECT_EQ(*gzip_bytes(""), header + std::string("\x03\x00", 2) + std::string(8, '\0'));
}

TEST(GzipBytes, SameBytesAsZlibAtLevelSix) {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "[2026-12-14][14:32:51][kestrel_setup][INFO] line " + std::to_string(i) + "\n";
  // zlib's compress2 wraps the same deflate stream in a zlib header and Adler-32 trailer.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string wrapped(size, '\0');
  ASSERT_EQ(
      compress2(reinterpret_cast<Bytef*>(wrapped.data()), &size,
                reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6),
      Z_OK);
  wrapped.resize(size);
  auto member = gzip_bytes(text);
  ASSERT_TRUE(member.has_value());
  // Dropping the 10-byte gzip header and 8-byte trailer on one side, and the 2-byte zlib header
  // and 4-byte Adler-32 on the other, leaves the two deflate streams, which must match byte for
  // byte.
  EXPECT_EQ(member->substr(10, member->size() - 18), wrapped.substr(2, wrapped.size() - 6));
}

class GzipFile : public ReportTest {};

TEST_F(GzipFile, TheGzipToolAcceptsTheMemberOfAFileStillOpenForAppending) {
  fs::path log = dir_ / "app.log";
  write_file(log, "first\n");
  std::ofstream appender(log, std::ios::app);
  // The flush puts the second line on disk while the stream stays open, so gzip_file has to read a
  // file that another writer still holds.
  appender << "second\n" << std::flush;

  auto member = gzip_file(log.string());
  ASSERT_TRUE(member.has_value()) << member.error().message();
  fs::path packed = dir_ / "app.log.gz";
  write_file(packed, *member);
  // gzip -t checks the member's structure and CRC; std::system returns 0 only when the tool exits
  // with success.
  EXPECT_EQ(std::system(("gzip -t '" + packed.string() + "'").c_str()), 0);
  std::string command = "gzip -dc '" + packed.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string decoded;
  char buffer[256];
  // fread returns 0 at the end of the tool's output, which ends the loop.
  while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe.get()))
    decoded.append(buffer, n);
  EXPECT_EQ(decoded, "first\nsecond\n");
}

TEST_F(GzipFile, MissingOrUnreadableFilesAreErrors) {
  EXPECT_FALSE(gzip_file((dir_ / "missing.log").string()).has_value());
  // A directory path exists but cannot be read as a log, so it fails like a missing file.
  EXPECT_FALSE(gzip_file(dir_.string()).has_value());
}

// Only the log as the program writes it goes out: a regular file up to the bound, read
// without following a link and without waiting for a pipe's writer.
TEST_F(GzipFile, OnlyARegularFileUpToTheBoundIsRead) {
  const fs::path log = dir_ / "app.log";
  const fs::path outside = dir_ / "outside.log";
  write_file(outside, "a file elsewhere\n");
  struct Case {
    std::string kind;
    std::function<void()> make;
    std::string error;  // empty: read and compressed whole
  };
  // Exactly at the limit the file is read whole; the next case adds one byte and must fail.
  const std::string largest(kUploadedLogLimit, 'x');
  const Case cases[] = {
      {"file of the bound", [&] { write_file(log, largest); }, ""},
      {"file over the bound", [&] { write_file(log, largest + "y"); },
       "larger than 4194304 bytes: " + log.string()},
      {"link to a file", [&] { fs::create_symlink(outside, log); },
       "not a regular file: " + log.string()},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", log); },
       "not a regular file: " + log.string()},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
       "not a regular file: " + log.string()},
      {"folder", [&] { fs::create_directory(log); }, "Is a directory: " + log.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears what the previous case made; fs::remove drops a link itself rather than its target,
    // and an empty folder as well.
    fs::remove(log);
    c.make();
    auto member = ks::testing::within_pipe_bound(log, "reading the log",
                                                 [&] { return gzip_file(log.string()); });
    if (c.error.empty()) {
      ASSERT_TRUE(member.has_value()) << member.error().message();
      // Only the case of the bound succeeds, so the decoded text is always the largest allowed
      // log.
      EXPECT_EQ(gunzip(*member), largest);
    } else {
      ASSERT_FALSE(member.has_value());
      EXPECT_EQ(member.error().message(), c.error);
    }
  }
}

// ---- upload ----------------------------------------------------------------------

struct Upload {
  // One entry per form part in the order the parts arrived, with the content gathered from all its
  // chunks.
  std::vector<httplib::MultipartFormData> parts;
  std::string content_type;
};

class ErrorReportUpload : public ReportTest {
 protected:
  // Each call serves a plain-HTTP server whose upload route answers with the given status, so a
  // test can make the same route succeed or fail.
  void start(int status) {
    serve(
        [this, status](httplib::Server& s, ks::testing::Release&) {
          s.Post("/upload.php", [this, status](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
            Upload upload{{}, req.get_header_value("Content-Type")};
            // The first callback opens a part from its headers and the second appends a chunk of
            // content to the part opened last, so the chunks of each part always land in that
            // part.
            reader(
                [&](const httplib::MultipartFormData& part) {
                  upload.parts.push_back(part);
                  return true;
                },
                [&](const char* data, size_t length) {
                  upload.parts.back().content.append(data, length);
                  return true;
                });
            // The handler runs on a server thread while the test reads uploads(), so both take the
            // mutex.
            std::lock_guard lock(mutex_);
            uploads_.push_back(std::move(upload));
            res.status = status;
          });
        },
        Scheme::Http);
  }
  // Returns a copy, so the test can inspect it while the server may still be appending.
  std::vector<Upload> uploads() {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  fs::path log_path(const std::string& app_id, const std::string& name) const {
    // Sits under dir_/roaming, where the fixture points APPDATA, so the report finds the log
    // written here.
    return dir_ / "roaming" / (app_id + ".installer") / "logs" / (name + " Installer.log");
  }

  std::mutex mutex_;
  std::vector<Upload> uploads_;
};

// Level and target with which every captured report line begins.
const std::string kReport = "INFO kestrel_setup::report: ";

TEST_F(ErrorReportUpload, SendsTheFormInOrderWithTheGzippedLogLast) {
  start(200);
  const std::string app_id = "com.corvane.LumoraVadadorer";
  const std::string name = "Corvane Lumora Vadadorer";
  const std::string log_text = "[2026-12-14][14:32:51][kestrel_setup][ERROR] install failed\n";
  write_file(log_path(app_id, name), log_text);

  CapturedLog log;
  auto sent = upload_error_report(server_->url("/upload.php"), app_id, name, "1.1.7");
  ASSERT_TRUE(sent.has_value()) << sent.error().message();
  // Exactly two lines: the log path, then the success line.
  EXPECT_THAT(log.leveled_with_target(),
              ElementsAre(kReport + "log path is " + log_path(app_id, name).string(),
                          kReport + "report data sent successfully!"));

  auto received = uploads();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_THAT(received[0].content_type, ::testing::StartsWith("multipart/form-data; boundary="));
  const auto& parts = received[0].parts;
  std::vector<std::string> names;
  for (const auto& part : parts) names.push_back(part.name);
  // The field names must come in this order, with the log as the last part.
  EXPECT_THAT(names, ElementsAre("app_id", "app_detail_name", "app_version", "email", "error_code",
                                 "os_type", "guid", "uid", "upload1"));
  ASSERT_EQ(parts.size(), 9u);
  // The app id goes out with ".installer" appended.
  EXPECT_EQ(parts[0].content, app_id + ".installer");
  EXPECT_EQ(parts[1].content, name);
  EXPECT_EQ(parts[2].content, "1.1.7");
  EXPECT_EQ(parts[3].content, kReportEmail);
  EXPECT_EQ(parts[4].content, "9999");
  EXPECT_EQ(parts[5].content, "win");
  // A version-4 UUID in lower-case hex: the version digit is 4 and the variant digit is one of 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(
      parts[6].content,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << parts[6].content;
  EXPECT_EQ(parts[7].content, "00:00:00:00:00:00");
  // Every part before the log is a plain field without a file name or content type.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    EXPECT_EQ(parts[i].filename, "") << parts[i].name;
    EXPECT_EQ(parts[i].content_type, "") << parts[i].name;
  }
  // The log's file name is built from the guid sent in the seventh part.
  EXPECT_EQ(parts[8].filename, parts[6].content + "-win.zip");
  EXPECT_EQ(parts[8].content_type, "");
  EXPECT_EQ(gunzip(parts[8].content), log_text);
}

// An empty log and an empty version still produce a full nine-part form.
TEST_F(ErrorReportUpload, AnEmptyLogStillGoesOutAndEachReportHasItsOwnGuid) {
  start(200);
  write_file(log_path("app", "Product"), "");
  ASSERT_TRUE(upload_error_report(server_->url("/upload.php"), "app", "Product", "").has_value());
  ASSERT_TRUE(upload_error_report(server_->url("/upload.php"), "app", "Product", "").has_value());
  auto received = uploads();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& upload : received) {
    ASSERT_EQ(upload.parts.size(), 9u);
    EXPECT_EQ(upload.parts[2].content, "");
    EXPECT_EQ(gunzip(upload.parts[8].content), "");
    EXPECT_EQ(upload.parts[8].filename, upload.parts[6].content + "-win.zip");
  }
  // Two reports sent one after the other carry different guids.
  EXPECT_NE(received[0].parts[6].content, received[1].parts[6].content);
}

TEST_F(ErrorReportUpload, ErrorStatusIsLoggedWithTheBareCode) {
  // Each status gets a fresh server, because start replaces the one before it.
  for (int status : {500, 404}) {
    start(status);
    write_file(log_path("app", "Product"), "log\n");
    CapturedLog log;
    EXPECT_TRUE(
        upload_error_report(server_->url("/upload.php"), "app", "Product", "1").has_value());
    EXPECT_THAT(log.leveled_with_target(),
                ElementsAre(kReport + "log path is " + log_path("app", "Product").string(),
                            kReport + "Failed to send form data: " + std::to_string(status)));
    stop_server();
  }
}

// A missing log ends the call successfully after one line; an address that cannot be used fails
// after that same line, since the path is logged before any send.
TEST_F(ErrorReportUpload, NoLogFileOrNoUsableAddressSendsNothing) {
  start(200);
  {
    // The page's names do not match the log that exists.
    write_file(log_path("app", "Product"), "log\n");
    CapturedLog log;
    EXPECT_TRUE(upload_error_report(server_->url("/upload.php"), "app", "Other", "1").has_value());
    EXPECT_THAT(log.leveled_with_target(),
                ElementsAre(kReport + "log path is " + log_path("app", "Other").string()));
  }
  for (const std::string& address : std::vector<std::string>{
           "not a url", "", "file:///etc/passwd", "http://" + closed_authority() + "/u"}) {
    CapturedLog log;
    EXPECT_FALSE(upload_error_report(address, "app", "Product", "1").has_value()) << address;
    EXPECT_THAT(log.leveled_with_target(),
                ElementsAre(kReport + "log path is " + log_path("app", "Product").string()));
  }
  EXPECT_TRUE(uploads().empty());
}

// Something other than the log at its path is skipped with a line, and nothing is sent.
TEST_F(ErrorReportUpload, ALogPathThatIsNoRegularFileIsSkippedWithALine) {
  start(200);
  const fs::path log_file = log_path("app", "Product");
  write_file(dir_ / "outside.log", "a file elsewhere\n");
  fs::create_directories(log_file.parent_path());
  // Even a link to a regular file is rejected, because the log is read without following links.
  fs::create_symlink(dir_ / "outside.log", log_file);
  CapturedLog log;
  // Skipping the log is not an error: the call succeeds and only logs why.
  EXPECT_TRUE(upload_error_report(server_->url("/upload.php"), "app", "Product", "1").has_value());
  EXPECT_THAT(
      log.leveled_with_target(),
      ElementsAre(kReport + "log path is " + log_file.string(),
                  kReport + "log file not uploaded: not a regular file: " + log_file.string()));
  EXPECT_TRUE(uploads().empty());
}

TEST_F(ErrorReportUpload, EndsAtTheAnswersHeadWhenTheBodyStalls) {
  ks::testing::RawServer answers_then_stalls(
      [](int fd, const std::string&, ks::testing::Release& stalls) {
        // The head promises 1000 bytes of body but only two arrive before the handler waits until
        // the server stops.
        ks::testing::RawServer::send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nok");
        stalls.wait();
      });
  write_file(log_path("app", "Product"), "log\n");
  CapturedLog log;
  // A limit far above the time the upload needs, so a body read would end at the limit.
  auto sent = upload_error_report(answers_then_stalls.url("/upload.php"), "app", "Product", "1",
                                  std::chrono::seconds(5));
  // Success here means the upload ended at the answer's head rather than waiting for the rest of
  // the body.
  ASSERT_TRUE(sent.has_value()) << sent.error().message();
  EXPECT_THAT(log.leveled_with_target(),
              ElementsAre(kReport + "log path is " + log_path("app", "Product").string(),
                          kReport + "report data sent successfully!"));
  ASSERT_EQ(answers_then_stalls.requests().size(), 1u);
  // The one request that arrived carried the log part.
  EXPECT_THAT(answers_then_stalls.requests()[0], ::testing::HasSubstr("name=\"upload1\""));
}

TEST_F(ErrorReportUpload, AServerThatNeverAnswersIsLeftBehindAtTheLimit) {
  std::atomic<bool> answered{false};
  serve(
      [&](httplib::Server& s, ks::testing::Release& stalls) {
        s.Post("/upload.php", [&](const httplib::Request&, httplib::Response& res) {
          // The handler waits until stop_server releases the stall, so it cannot answer within the
          // upload's limit.
          stalls.wait();
          answered = true;
          res.status = 200;
        });
      },
      Scheme::Http);
  write_file(log_path("app", "Product"), "log\n");
  auto sent = upload_error_report(server_->url("/upload.php"), "app", "Product", "1",
                                  std::chrono::seconds(1));
  EXPECT_FALSE(sent.has_value());
  // Still false means the upload returned at its one-second limit rather than when the server
  // answered.
  EXPECT_FALSE(answered) << "the upload ended only because the server finally answered";
  // Releasing the stall lets the handler finish while answered, a local captured by reference,
  // still exists.
  stop_server();
}

}  // namespace
}  // namespace ks::report

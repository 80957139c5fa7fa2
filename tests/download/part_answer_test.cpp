/*
 * Tests judge_part_answer, which decides whether a response head fits the PartRequest it answers.
 * It returns the accepted last byte, whether the answer is the whole file, and whether it
 * completes the part, or else an error carrying a non-empty message. The table covers 206 answers
 * checked against Content-Range, 200 answers taken as the whole file, and other statuses refused.
 * It also covers a size already known from the size request overruling the total a server states,
 * and Content-Encoding accepted only when every coding is identity or empty.
 */
#include "download/part_plan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ks::download {
namespace {

// As a request's end, it marks a part whose end is unknown; a whole-file answer to such a part
// reports it back as the last byte.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Always adds an unrelated Content-Type, and names Content-Range in lower case, so matching must
// not depend on header order or case.
net::ResponseHead head(long status, std::optional<std::string> content_range = std::nullopt) {
  net::ResponseHead h;
  h.status = status;
  h.headers.emplace_back("Content-Type", "application/octet-stream");
  if (content_range) h.headers.emplace_back("content-range", *content_range);
  return h;
}

// A 200 answer with a Content-Length, for cases that compare the stated length with a known size.
net::ResponseHead whole_file(const std::string& length) {
  net::ResponseHead h = head(200);
  h.headers.emplace_back("Content-Length", length);
  return h;
}

// Each coding becomes its own Content-Encoding header, so cases can either put a list in one
// header or split codings across several.
net::ResponseHead encoded(net::ResponseHead h, std::vector<std::string> codings) {
  for (auto& coding : codings) h.headers.emplace_back("Content-Encoding", std::move(coding));
  return h;
}

// Request fields are the first byte, the last byte asked, whether it is the file's last part, and
// optionally the known size. For example, asking 100-199 of a middle part and getting 100-149/400
// accepts last byte 149 without finishing the part. Getting 300-349/350 for a last part asked
// 300-399 does finish it, because 349 is the file's final byte.
TEST(PartAnswer, AcceptsOnlyAnswersThatFitTheRangeAsked) {
  struct Case {
    const char* name;
    net::ResponseHead head;
    PartRequest request;
    std::optional<AcceptedAnswer> expected;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"exact partial", head(206, "bytes 100-199/400"), {100, 199, false}, {{199, false, true}}},
      {"resumed partial", head(206, "bytes 150-199/400"), {150, 199, false}, {{199, false, true}}},
      {"short of the end where the file ends",
       head(206, "bytes 300-349/350"),
       {300, 399, true},
       {{349, false, true}}},
      {"short of the end inside the file",
       head(206, "bytes 100-149/400"),
       {100, 199, false},
       {{149, false, false}}},
      {"unknown length on the last part",
       head(206, "bytes 0-9/*"),
       {0, kMax, true},
       {{9, false, true}}},
      {"unknown length on a middle part",
       head(206, "bytes 100-149/*"),
       {100, 199, false},
       {{149, false, false}}},
      {"open range", head(206, "bytes 0-4/5"), {0, 0, true}, {{4, false, true}}},
      {"starts elsewhere", head(206, "bytes 0-199/400"), {100, 199, false}, std::nullopt},
      {"runs past the end asked", head(206, "bytes 100-200/400"), {100, 199, false}, std::nullopt},
      {"no Content-Range", head(206), {100, 199, false}, std::nullopt},
      {"garbled Content-Range", head(206, "bytes 100-abc/400"), {100, 199, false}, std::nullopt},
      {"whole file for the whole file", head(200), {0, 99, true, 100}, {{99, true, true}}},
      {"whole file for an unknown size", head(200), {0, kMax, true}, {{kMax, true, true}}},
      // A whole-file answer is the file to whichever part it comes: that part becomes the
      // file's one stream.
      {"whole file to the first of several parts",
       head(200),
       {0, 99, false, 300},
       {{299, true, true}}},
      {"whole file to a middle part of unknown size",
       head(200),
       {100, 199, false},
       {{kMax, true, true}}},
      {"whole file to a resume", head(200), {10, 99, true, 100}, {{99, true, true}}},
      {"not found", head(404), {0, 99, true}, std::nullopt},
      {"range not satisfiable", head(416, "bytes */100"), {0, 99, true}, std::nullopt},
      {"server error", head(500), {0, 99, true}, std::nullopt},
      // Once the size request has stated the size, only that size is believed.
      {"known size, same total",
       head(206, "bytes 100-199/400"),
       {100, 199, false, 400},
       {{199, false, true}}},
      {"known size, total says the file ends inside the part",
       head(206, "bytes 0-99/100"),
       {0, 999, false, 3000},
       std::nullopt},
      {"known size, total says the file is longer",
       head(206, "bytes 300-399/500"),
       {300, 399, true, 400},
       std::nullopt},
      {"known size, short answer with unknown total",
       head(206, "bytes 300-349/*"),
       {300, 399, true, 400},
       {{349, false, false}}},
      {"known size of one byte, asked open",
       head(206, "bytes 0-0/1"),
       {0, 0, true, 1},
       {{0, false, true}}},
      {"known size, whole file", whole_file("3000"), {0, 2999, true, 3000}, {{2999, true, true}}},
      {"known size, whole file of another length",
       whole_file("3500"),
       {0, 2999, true, 3000},
       std::nullopt},
      // Only the file's own bytes are file data.
      {"gzip partial",
       encoded(head(206, "bytes 100-199/400"), {"gzip"}),
       {100, 199, false},
       std::nullopt},
      {"gzip whole file", encoded(whole_file("100"), {"gzip"}), {0, 99, true}, std::nullopt},
      {"identity then br",
       encoded(head(206, "bytes 100-199/400"), {"identity, br"}),
       {100, 199, false},
       std::nullopt},
      {"identity, then gzip in a second header",
       encoded(head(206, "bytes 100-199/400"), {"identity", "gzip"}),
       {100, 199, false},
       std::nullopt},
      {"identity in capitals",
       encoded(head(206, "bytes 100-199/400"), {" IDENTITY "}),
       {100, 199, false},
       {{199, false, true}}},
      {"empty coding",
       encoded(head(206, "bytes 100-199/400"), {""}),
       {100, 199, false},
       {{199, false, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verdict = judge_part_answer(c.head, c.request);
    if (c.expected) {
      // Prints the refusal's message when an answer that should pass is refused.
      ASSERT_TRUE(verdict.has_value()) << verdict.error().message();
      EXPECT_EQ(verdict->last_byte, c.expected->last_byte);
      EXPECT_EQ(verdict->whole_file, c.expected->whole_file);
      EXPECT_EQ(verdict->finishes_part, c.expected->finishes_part);
    } else {
      ASSERT_FALSE(verdict.has_value());
      // Each refusal must explain itself with a non-empty message.
      EXPECT_FALSE(verdict.error().message().empty());
    }
  }
}

}  // namespace
}  // namespace ks::download

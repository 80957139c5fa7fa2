/*
 * Tests that FileVersion, built from the headers of the size request's answer, offers an If-Range
 * value only for a strong quoted ETag, and that change_in checks a later part answer against the
 * validator it kept. Each test walks a table of named cases under SCOPED_TRACE, so a failure names
 * its case. The cases show an ETag chosen over a Last-Modified date beside it, header names
 * matched in any case, and an answer that lacks the kept validator counted as no change.
 */
#include "download/file_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ks::download {
namespace {

// Wraps the headers in a 200 head so that each case lists only the headers it varies.
net::ResponseHead head_with(net::Headers headers) {
  net::ResponseHead head;
  head.status = 200;
  head.headers = std::move(headers);
  return head;
}

// Two distinct Last-Modified values; the cases rely only on their being different.
const char* kMonday = "Mon, 02 Jun 2025 10:00:00 GMT";
const char* kTuesday = "Tue, 03 Jun 2025 10:00:00 GMT";

// A weak W/ tag, an unquoted tag or a date alone yields no If-Range, while a lower-case "etag"
// still counts.
TEST(FileVersion, OnlyAStrongTagServesAsIfRange) {
  struct Case {
    const char* name;
    net::Headers size_answer;
    std::optional<std::string> if_range;
  };
  const std::vector<Case> cases = {
      {"strong tag", {{"ETag", "\"a1\""}}, "\"a1\""},
      {"strong tag beside a date", {{"Last-Modified", kMonday}, {"etag", "\"a1\""}}, "\"a1\""},
      {"weak tag", {{"ETag", "W/\"a1\""}}, std::nullopt},
      {"unquoted tag", {{"ETag", "a1"}}, std::nullopt},
      {"date only", {{"Last-Modified", kMonday}}, std::nullopt},
      {"no validator", {{"Content-Length", "10"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileVersion::from_head(head_with(c.size_answer)).if_range(), c.if_range);
  }
}

// A held strong tag meeting its weak form counts as the same, but two different weak tags count as
// a change. The reported text quotes the new value first, then the held one.
TEST(FileVersion, SeesAChangeOnlyInTheValidatorItHolds) {
  struct Case {
    const char* name;
    net::Headers size_answer;
    net::Headers part_answer;
    std::optional<std::string> change;  // the whole text; nothing when no change is seen
  };
  const std::vector<Case> cases = {
      {"same strong tag", {{"ETag", "\"a\""}}, {{"ETag", "\"a\""}}, std::nullopt},
      {"other strong tag",
       {{"ETag", "\"a\""}},
       {{"ETag", "\"b\""}},
       "the file changed on the server: ETag \"b\" is not the \"a\" it started with"},
      {"tag only became weak", {{"ETag", "\"a\""}}, {{"ETag", "W/\"a\""}}, std::nullopt},
      {"other weak tag",
       {{"ETag", "W/\"a\""}},
       {{"ETag", "W/\"b\""}},
       "the file changed on the server: ETag W/\"b\" is not the W/\"a\" it started with"},
      {"same weak tag", {{"ETag", "W/\"a\""}}, {{"ETag", "W/\"a\""}}, std::nullopt},
      {"answer without a tag cannot tell",
       {{"ETag", "\"a\""}},
       {{"Last-Modified", kTuesday}},
       std::nullopt},
      {"the tag decides, not the date",
       {{"ETag", "\"a\""}, {"Last-Modified", kMonday}},
       {{"ETag", "\"a\""}, {"Last-Modified", kTuesday}},
       std::nullopt},
      {"other date",
       {{"Last-Modified", kMonday}},
       {{"Last-Modified", kTuesday}},
       "the file changed on the server: Last-Modified \"Tue, 03 Jun 2025 10:00:00 GMT\" is not "
       "the \"Mon, 02 Jun 2025 10:00:00 GMT\" it started with"},
      {"same date", {{"Last-Modified", kMonday}}, {{"last-modified", kMonday}}, std::nullopt},
      {"date held, answer with a tag only",
       {{"Last-Modified", kMonday}},
       {{"ETag", "\"b\""}},
       std::nullopt},
      {"nothing held", {}, {{"ETag", "\"b\""}, {"Last-Modified", kTuesday}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto version = FileVersion::from_head(head_with(c.size_answer));
    EXPECT_EQ(version.change_in(head_with(c.part_answer)), c.change);
  }
}

}  // namespace
}  // namespace ks::download

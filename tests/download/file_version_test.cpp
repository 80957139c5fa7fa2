#include "download/internal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ks::download {
namespace {

net::ResponseHead head_with(net::Headers headers) {
  net::ResponseHead head;
  head.status = 200;
  head.headers = std::move(headers);
  return head;
}

const char* kMonday = "Mon, 02 Jun 2025 10:00:00 GMT";
const char* kTuesday = "Tue, 03 Jun 2025 10:00:00 GMT";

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

TEST(FileVersion, SeesAChangeOnlyInTheValidatorItHolds) {
  struct Case {
    const char* name;
    net::Headers size_answer;
    net::Headers part_answer;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"same strong tag", {{"ETag", "\"a\""}}, {{"ETag", "\"a\""}}, false},
      {"other strong tag", {{"ETag", "\"a\""}}, {{"ETag", "\"b\""}}, true},
      {"tag only became weak", {{"ETag", "\"a\""}}, {{"ETag", "W/\"a\""}}, false},
      {"other weak tag", {{"ETag", "W/\"a\""}}, {{"ETag", "W/\"b\""}}, true},
      {"same weak tag", {{"ETag", "W/\"a\""}}, {{"ETag", "W/\"a\""}}, false},
      {"answer without a tag cannot tell",
       {{"ETag", "\"a\""}},
       {{"Last-Modified", kTuesday}},
       false},
      {"the tag decides, not the date",
       {{"ETag", "\"a\""}, {"Last-Modified", kMonday}},
       {{"ETag", "\"a\""}, {"Last-Modified", kTuesday}},
       false},
      {"other date", {{"Last-Modified", kMonday}}, {{"Last-Modified", kTuesday}}, true},
      {"same date", {{"Last-Modified", kMonday}}, {{"last-modified", kMonday}}, false},
      {"date held, answer with a tag only",
       {{"Last-Modified", kMonday}},
       {{"ETag", "\"b\""}},
       false},
      {"nothing held", {}, {{"ETag", "\"b\""}, {"Last-Modified", kTuesday}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto version = FileVersion::from_head(head_with(c.size_answer));
    const auto change = version.change_in(head_with(c.part_answer));
    EXPECT_EQ(change.has_value(), c.changed) << change.value_or("");
    if (change) {
      EXPECT_TRUE(change->starts_with("the file changed on the server: ")) << *change;
    }
  }
}

}  // namespace
}  // namespace ks::download

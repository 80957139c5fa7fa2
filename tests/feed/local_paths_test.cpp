/*
 * Checks two path helpers against tables of inputs. parent_folder accepts either slash as a
 * separator and gives no folder when nothing stands before the last name. join_path adds the
 * platform separator only when the folder does not already end in one.
 */
#include "feed/internal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ks::feed {
namespace {

struct ParentCase {
  std::string path;
  std::optional<std::string> folder;
};

class ParentFolder : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentFolder, ReadsBothSeparators) {
  EXPECT_EQ(parent_folder(GetParam().path), GetParam().folder) << "path " << GetParam().path;
}

// A trailing or doubled separator is skipped before the parent is taken, so "a/b/" gives "a". A
// bare name gives an empty folder rather than none.
INSTANTIATE_TEST_SUITE_P(
    Paths, ParentFolder,
    ::testing::Values(ParentCase{"/srv/feeds/latest.yml", "/srv/feeds"},
                      ParentCase{"feeds\\win\\latest.yml", "feeds\\win"},
                      ParentCase{"a/b\\latest.yml", "a/b"}, ParentCase{"a//latest.yml", "a"},
                      ParentCase{"a/b/", "a"}, ParentCase{"/latest.yml", "/"},
                      ParentCase{"latest.yml", ""}, ParentCase{"", std::nullopt},
                      ParentCase{"/", std::nullopt}, ParentCase{"\\\\", std::nullopt}));

TEST(JoinPath, UsesThePlatformSeparatorOnce) {
  const std::string sep(1, std::filesystem::path::preferred_separator);
  struct Case {
    std::string folder, name, expected;
  };
  // An empty folder yields the bare name, and a folder ending in a backslash is joined without
  // another separator.
  for (const auto& c : {Case{"/srv/feeds", "x.7z", "/srv/feeds" + sep + "x.7z"},
                        Case{"/srv/feeds/", "x.7z", "/srv/feeds/x.7z"},
                        Case{"C:\\feeds\\", "x.7z", "C:\\feeds\\x.7z"}, Case{"/", "x.7z", "/x.7z"},
                        Case{"", "x.7z", "x.7z"}}) {
    EXPECT_EQ(join_path(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
  }
}

}  // namespace
}  // namespace ks::feed

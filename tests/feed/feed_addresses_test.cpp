/*
 * Checks resolve_url and local_file_name against tables of cases. resolve_url joins an address
 * found in a feed onto the feed's own parsed address. local_file_name picks the name under which a
 * downloaded file is stored, or gives nothing when the address has none. Each parameterised row
 * prints its input, so a failing row is easy to find.
 */
#include "feed/internal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ks::feed {
namespace {

using ::testing::HasSubstr;

struct Resolution {
  std::string reference;
  std::string expected;
};

class ResolveUrl : public ::testing::TestWithParam<Resolution> {};

TEST_P(ResolveUrl, JoinsAgainstTheFeedsFolder) {
  // The base carries a query and a fragment, so the cases show which of them survive the join.
  auto base = url::Url::parse("https://h.test/a/b/latest.yml?channel=beta#top");
  ASSERT_TRUE(base);
  auto resolved = resolve_url(*base, GetParam().reference);
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(*resolved, GetParam().expected) << "reference " << GetParam().reference;
}

// Unlike ordinary URL joining, a leading slash stays inside the feed's folder ("/x.7z" gives
// /a/b/x.7z) and "//x.7z" lands at the host root. Backslashes act as slashes, spaces are
// percent-encoded, ".." cannot climb above the root, and an empty reference keeps the query but
// drops the fragment.
INSTANTIATE_TEST_SUITE_P(
    References, ResolveUrl,
    ::testing::Values(Resolution{"x.7z", "https://h.test/a/b/x.7z"},
                      Resolution{"/x.7z", "https://h.test/a/b/x.7z"},
                      Resolution{"sub/x.7z", "https://h.test/a/b/sub/x.7z"},
                      Resolution{"../x.7z", "https://h.test/a/x.7z"},
                      Resolution{"//x.7z", "https://h.test/x.7z"},
                      Resolution{"", "https://h.test/a/b/latest.yml?channel=beta"},
                      Resolution{"x.7z?t=1", "https://h.test/a/b/x.7z?t=1"},
                      Resolution{"my app.7z", "https://h.test/a/b/my%20app.7z"},
                      Resolution{"sub\\x.7z", "https://h.test/a/b/sub/x.7z"},
                      Resolution{"/../../../x.7z", "https://h.test/x.7z"},
                      // Taken as written, not parsed: everything that starts with "http".
                      Resolution{"http://other.test/x.7z", "http://other.test/x.7z"},
                      Resolution{"https://other.test/a/../x y.7z",
                                 "https://other.test/a/../x y.7z"},
                      Resolution{"httpfoo/x.7z", "httpfoo/x.7z"},
                      // Absolute URLs of other spellings are parsed and normalised.
                      Resolution{"HTTPS://Other.Test/a/../X.7z", "https://other.test/X.7z"},
                      Resolution{"ftp://f.test/x.7z", "ftp://f.test/x.7z"}));

TEST(ResolveUrl, ReferenceThatCannotBeJoinedIsAnError) {
  auto base = url::Url::parse("https://h.test/a/latest.yml");
  ASSERT_TRUE(base);
  // Neither reference starts with lowercase "http", so both are parsed. One fails on the space in
  // its host and the other on the unclosed bracket.
  for (const char* reference : {"HTTPS://exa mple.test/x.7z", "ftp://[::1/x.7z"}) {
    auto resolved = resolve_url(*base, reference);
    ASSERT_FALSE(resolved) << reference << " gave " << *resolved;
    // The error text must quote the reference that could not be joined.
    EXPECT_THAT(resolved.error().message(), HasSubstr(reference));
  }
}

struct FileNameCase {
  std::string address;
  std::optional<std::string> expected;
};

class LocalFileName : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(LocalFileName, TakesTheLastPathComponent) {
  EXPECT_EQ(local_file_name(GetParam().address), GetParam().expected)
      << "address " << GetParam().address;
}

// The name is the last component of the path only, after splitting at backslashes too, and stays
// percent-encoded, so a space becomes %20. A trailing slash gives the folder before it. A ".." in
// any spelling, an empty path, or an address without a scheme gives no name.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LocalFileName,
    ::testing::Values(FileNameCase{"https://cdn.test/a/My%20App.7z?x=1#frag", "My%20App.7z"},
                      FileNameCase{"https://cdn.test/a/My App.7z", "My%20App.7z"},
                      FileNameCase{"https://cdn.test/a/b/", "b"},
                      FileNameCase{"https://cdn.test/a\\b.7z", "b.7z"},
                      FileNameCase{"foo://host/dir\\x.7z", "x.7z"},
                      FileNameCase{"file:///C:/feeds/y.7z", "y.7z"},
                      FileNameCase{"https://cdn.test/a/%2e%2e", std::nullopt},
                      FileNameCase{"foo://host/a/..\\..", std::nullopt},
                      FileNameCase{"https://cdn.test/", std::nullopt},
                      FileNameCase{"https://cdn.test", std::nullopt},
                      FileNameCase{"x.7z", std::nullopt}, FileNameCase{"/abs/x.7z", std::nullopt},
                      FileNameCase{"", std::nullopt}));

}  // namespace
}  // namespace ks::feed

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "shell/pages.hpp"

namespace ks::testing {
shell::AssetTable fixture_pages();
}

namespace ks::shell {
namespace {

// The generator ran at build time over tests/shell/pages; every file there must come
// back byte for byte under its "/relative/path" key, and nothing else may be listed.
TEST(EmbeddedTable, HoldsEveryFileOfTheFolderByteForByte) {
  const std::filesystem::path root = std::filesystem::path(KS_SOURCE_DIR) / "tests/shell/pages";
  AssetTable table = testing::fixture_pages();
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/";
    key += std::filesystem::relative(entry.path(), root).generic_string();
    on_disk.insert(key);
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const EmbeddedAsset* asset = find_asset(table, key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(decompress_asset(*asset).value(), bytes) << key;
    EXPECT_LT(asset->compressed.size(), bytes.size() + 16) << key;
  }
  std::set<std::string> listed;
  for (const auto& asset : table) listed.emplace(asset.path);
  EXPECT_EQ(listed, on_disk);
  EXPECT_TRUE(on_disk.contains("/font dir/Nunito Sans-Bold400.ttf"));
}

}  // namespace
}  // namespace ks::shell

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::shell {

// One file of the embedded front end, stored Brotli-compressed; the generator of
// tools/embed_assets writes a table of these at build time.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::span<const unsigned char> compressed;
  std::size_t size;  // bytes once decompressed
};

using AssetTable = std::span<const EmbeddedAsset>;

// The entry for a request path ("/index.html"); nullptr when there is none.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

// The file's bytes; fails when the stored data is damaged or of another length.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace ks::shell

#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

namespace ks::shell {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // One spare byte lets a stream that is longer than recorded show up as an error.
  std::string out(asset.size + 1, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("embedded file " + std::string(asset.path) + " is damaged");
  }
  out.resize(decoded);
  return out;
}

}  // namespace ks::shell

/*
 * Serves the embedded front end. A request address becomes a table key, the key finds its asset,
 * the asset's Brotli data is decompressed and checked against its recorded size, and the content
 * type comes from the extension.
 */
#include <brotli/decode.h>

#include <string>

#include "core/ascii.hpp"
#include "shell/pages.hpp"
#include "url/url.hpp"

namespace ks::shell {
namespace {

std::string origin_prefix() {
  return std::string(kPageScheme) + "://" + std::string(kPageHost) + "/";
}

}  // namespace

// This is a linear search, and the first entry with exactly this path wins.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // One spare byte lets a stream that is longer than recorded show up as an error.
  std::string out(asset.size + 1, '\0');
  // The value goes in as the buffer's capacity and comes back as the bytes written. A stream of
  // exactly size+1 bytes decodes but fails the length check, and a longer one fails in the
  // decoder.
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("embedded file " + std::string(asset.path) + " is damaged");
  }
  // This drops the spare byte.
  out.resize(decoded);
  return out;
}

std::string own_page_uri(std::string_view page) {
  return origin_prefix() + std::string(page);
}

bool is_own_page_uri(std::string_view uri) {
  return uri.starts_with(origin_prefix());
}

std::string asset_key_for_uri(std::string_view uri) {
  if (!is_own_page_uri(uri)) return {};
  std::string_view path = uri.substr(origin_prefix().size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  // Page files have names with spaces ("Nunito Sans-Bold400.ttf"), which arrive escaped.
  std::string key = url::percent_decode(path);
  if (key == "/") key = "/index.html";
  return key;
}

std::string_view content_type_for(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  // Only the last path segment counts. "/v1.2/readme" has no extension and gets
  // application/octet-stream, while "/fonts/A.TTF" is lowercased to "ttf" and gets font/ttf.
  auto slash = path.find_last_of('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string extension = ascii_lowercase(name.substr(dot + 1));
  for (const auto& entry : kTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace ks::shell

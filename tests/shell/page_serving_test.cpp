/*
 * Checks how the shell serves its own pages. Embedded assets are Brotli streams with a recorded
 * plain size; they are found by exact key and unpacked only when the result matches that size.
 * Own-page addresses are recognised by scheme and host and turned into asset keys. Content types
 * follow the extension. Texts passed into page scripts must arrive as JSON string literals.
 * Fixtures are compressed at run time with the helper below.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/pages.hpp"

namespace ks::shell {
namespace {

std::vector<unsigned char> brotli(const std::string& text) {
  // The buffer is the encoder's worst case plus slack. `size` goes in as the capacity and comes
  // back as the bytes written, which is why the vector is shrunk afterwards.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, LookupAndDecompression) {
  const std::string page = "<!doctype html><title>x</title>" + std::string(5000, 'a');
  const std::string empty;
  auto page_bytes = brotli(page);
  auto empty_bytes = brotli(empty);
  auto damaged = page_bytes;
  // Halving cuts the stream short, so unpacking must fail even though its recorded size is right.
  damaged.resize(damaged.size() / 2);
  // The short and long entries reuse intact bytes with a size one off either way. The page is 31 +
  // 5000 = 5031 bytes, so they claim 5030 and 5032, and a size mismatch alone counts as damage.
  const EmbeddedAsset table[] = {
      {"/index.html", page_bytes, page.size()},    {"/empty.txt", empty_bytes, 0},
      {"/damaged.html", damaged, page.size()},     {"/short.html", page_bytes, page.size() - 1},
      {"/long.html", page_bytes, page.size() + 1},
  };
  ASSERT_NE(find_asset(table, "/index.html"), nullptr);
  EXPECT_EQ(decompress_asset(*find_asset(table, "/index.html")).value(), page);
  EXPECT_EQ(decompress_asset(*find_asset(table, "/empty.txt")).value(), "");
  for (const char* bad : {"/damaged.html", "/short.html", "/long.html"}) {
    auto out = decompress_asset(*find_asset(table, bad));
    ASSERT_FALSE(out.has_value()) << bad;
    EXPECT_EQ(out.error().message(), std::string("embedded file ") + bad + " is damaged");
  }
  // Lookup is exact and case-sensitive and needs the leading slash. Unlike the address mapping,
  // "/" does not stand for "/index.html" here.
  for (const char* missing : {"index.html", "/INDEX.html", "/", ""}) {
    EXPECT_EQ(find_asset(table, missing), nullptr) << missing;
  }
}

TEST(PageOrigin, AddressesOfOwnPagesAndTheirKeys) {
  struct Case {
    const char* uri;
    bool own;
    const char* key;
  };
  // Only the lowercase scheme with host "app" is own. The root maps to "/index.html", query and
  // fragment are cut, and valid percent escapes are decoded while a malformed "%2" is kept as
  // written. Lookalike hosts, an own address inside another URL's path and other schemes give no
  // key at all.
  const Case cases[] = {
      {"kestrel://app/index.html", true, "/index.html"},
      {"kestrel://app/", true, "/index.html"},
      {"kestrel://app/assets/x.js?v=1#top", true, "/assets/x.js"},
      {"kestrel://app/font/Nunito%20Sans-Bold400.ttf", true, "/font/Nunito Sans-Bold400.ttf"},
      {"kestrel://app/a%2", true, "/a%2"},
      {"kestrel://other/index.html", false, ""},
      {"kestrel://app.evil.test/index.html", false, ""},
      {"http://127.0.0.1/kestrel://app/", false, ""},
      {"KESTREL://app/index.html", false, ""},
      {"about:blank", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_page_uri(c.uri), c.own) << c.uri;
    EXPECT_EQ(asset_key_for_uri(c.uri), c.key) << c.uri;
  }
  EXPECT_EQ(own_page_uri("trace.html"), "kestrel://app/trace.html");
}

TEST(ContentType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The extension is matched without regard to case, as ".CSS" shows. A dot in a folder name gives
  // no extension. Text types carry the utf-8 charset.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-CjbrBU9y.js", "text/javascript; charset=utf-8"},
      {"/assets/blue.CSS", "text/css; charset=utf-8"},
      {"/logo.png", "image/png"},
      {"/font/Nunito Sans-Bold400.ttf", "font/ttf"},
      {"/lang/en.json", "application/json"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(BridgeScript, TextsReachThePageAsLiteralsNeverAsCode) {
  const std::string hostile = "\"); alert(1); (\"\u2028</script>\\";
  std::string script = dispatch_event_script("install_finished", hostile);
  const std::string prefix = "window.__KESTREL_BRIDGE__ && window.__KESTREL_BRIDGE__.__dispatch(";
  ASSERT_TRUE(script.starts_with(prefix));
  // The arguments form a JSON array exactly when each is a single string literal.
  std::string args = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  // If the hostile text broke out of its literal, this parse would fail or yield a different
  // array.
  auto parsed = nlohmann::json::parse("[" + args + "]");
  EXPECT_EQ(parsed, nlohmann::json::array({"install_finished", hostile}));
  // The raw line separator must not appear in the script, only an escaped form of it.
  EXPECT_EQ(script.find("\u2028"), std::string::npos);

  // The last argument is text that is already JSON and gets quoted once more, so the page receives
  // the quoted message as a string.
  std::string settle = settle_call_script(42, false, "\"command x not found\"");
  EXPECT_EQ(settle,
            "window.__KESTREL_BRIDGE__ && window.__KESTREL_BRIDGE__.__settle(42, false, "
            "\"\\\"command x not found\\\"\");");
}

// The script template's label and channel placeholders must all be replaced, for any label.
TEST(BridgeScript, CarriesTheWindowLabelAndChannel) {
  for (const char* label : {"main", "TRACER_WINDOW"}) {
    std::string script = bridge_script(label);
    EXPECT_NE(script.find(std::string("label: \"") + label + "\""), std::string::npos) << label;
    EXPECT_NE(script.find("handlers[\"kestrel\"]"), std::string::npos);
    EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
    EXPECT_EQ(script.find("__CHANNEL__"), std::string::npos);
  }
}

}  // namespace
}  // namespace ks::shell

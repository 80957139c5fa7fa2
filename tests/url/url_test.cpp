#include "url/url.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url_test_data.hpp"

namespace ks::url {
namespace {

using nlohmann::json;

std::string scheme_of(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return scheme;
}

bool is_web_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file";
}

// Runs one case; returns "" when the outcome matches, else what went wrong.
std::string run_case(const json& test) {
  std::optional<Url> base;
  if (test.contains("base") && test["base"].is_string()) {
    auto parsed_base = Url::parse(test["base"].get<std::string>());
    if (!parsed_base) {
      return test.value("failure", false) ? std::string() : "base failed to parse";
    }
    base = std::move(*parsed_base);
  }
  auto url = Url::parse(test["input"].get<std::string>(), base ? &*base : nullptr);
  if (test.value("failure", false)) {
    return url ? "parsed as \"" + url->href() + "\" but must fail" : std::string();
  }
  if (!url) return "failed: " + url.error().message();
  return first_difference(*url, test);
}

TEST(UrlWebPlatformTests, EveryCasePasses) {
  const json cases = load_url_test_data("urltestdata.json");
  int total = 0, passed = 0, web_total = 0, web_passed = 0;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test["input"].get<std::string>();
    const std::string base = test.contains("base") && test["base"].is_string()
                                 ? test["base"].get<std::string>()
                                 : std::string();
    const bool web = is_web_scheme(scheme_of(input)) || is_web_scheme(scheme_of(base));
    ++total;
    web_total += web ? 1 : 0;
    const std::string problem = run_case(test);
    if (problem.empty()) {
      ++passed;
      web_passed += web ? 1 : 0;
      continue;
    }
    ADD_FAILURE() << "input \"" << input << "\" base \"" << base << "\": " << problem;
  }
  std::cout << "web-platform URL cases: " << total << " total, " << passed
            << " passed; with an http, https or file URL: " << web_total << " total, " << web_passed
            << " passed\n";
  EXPECT_EQ(passed, total);
  EXPECT_GT(total, 0);
}

Url must_parse(std::string_view text, const Url* base = nullptr) {
  auto url = Url::parse(text, base);
  EXPECT_TRUE(url.has_value()) << text << ": " << (url ? "" : url.error().message());
  return url ? *url : *Url::parse("invalid:");
}

TEST(UrlJoin, RelativeReferencesResolveAgainstAFeedAddress) {
  const Url base = must_parse("https://cdn.example.com/a/b/latest.yml?channel=x#top");
  const std::pair<const char*, const char*> cases[] = {
      {"x.7z", "https://cdn.example.com/a/b/x.7z"},
      {"/x.7z", "https://cdn.example.com/x.7z"},
      {"sub/x.7z", "https://cdn.example.com/a/b/sub/x.7z"},
      {"../x.7z", "https://cdn.example.com/a/x.7z"},
      {"../../../../x.7z", "https://cdn.example.com/x.7z"},
      {"./sub/./../x.7z", "https://cdn.example.com/a/b/x.7z"},
      {"..\\x.7z", "https://cdn.example.com/a/x.7z"},
      {"//mirror.example/x.7z", "https://mirror.example/x.7z"},
      {"", "https://cdn.example.com/a/b/latest.yml?channel=x"},
      {"?v=2", "https://cdn.example.com/a/b/latest.yml?v=2"},
      {"#part", "https://cdn.example.com/a/b/latest.yml?channel=x#part"},
      {"My App 1.0.7z", "https://cdn.example.com/a/b/My%20App%201.0.7z"},
      {"x.7z?t=1.10&a=b c", "https://cdn.example.com/a/b/x.7z?t=1.10&a=b%20c"},
      {"  x.7z\n ", "https://cdn.example.com/a/b/x.7z"},
      {"HTTPS://Other.EXAMPLE:443/Y.7z", "https://other.example/Y.7z"},
      {"ftp://files.example/x.7z", "ftp://files.example/x.7z"},
      {"http:x.7z", "http://x.7z/"},
      {"https:x.7z", "https://cdn.example.com/a/b/x.7z"},
      {"%2e%2E/x.7z", "https://cdn.example.com/a/x.7z"},
  };
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(must_parse(reference, &base).href(), expected) << "reference " << reference;
  }
}

TEST(UrlJoin, FileUrlsKeepTheirDriveLetter) {
  const Url base = must_parse("file:///C:/feeds/latest.yml");
  EXPECT_EQ(must_parse("x.7z", &base).href(), "file:///C:/feeds/x.7z");
  EXPECT_EQ(must_parse("../../../x.7z", &base).href(), "file:///C:/x.7z");
  EXPECT_EQ(must_parse("/x.7z", &base).href(), "file:///C:/x.7z");
  EXPECT_EQ(must_parse("D|/x.7z", &base).href(), "file:///D:/x.7z");
  EXPECT_EQ(must_parse("file://localhost/C|\\dir\\x.7z").href(), "file:///C:/dir/x.7z");
}

TEST(UrlParse, FailuresCarryADisplayText) {
  const Url base = must_parse("https://cdn.example.com/a/");
  const std::pair<const char*, const Url*> cases[] = {
      {"", nullptr},
      {"x.7z", nullptr},
      {"https://", nullptr},
      {"https://exa mple.com/", nullptr},
      {"https://host:65536/", nullptr},
      {"https://[::1/", nullptr},
      {"https://256.0.0.1/", nullptr},
      {"https://192.168.0.257/", nullptr},
      {"https://1.2.3.4.5/", nullptr},
      {"https://user@/x", nullptr},
      {"https://a%00b/", &base},
      {"//exa<mple/x.7z", &base},
  };
  for (const auto& [input, with_base] : cases) {
    auto url = Url::parse(input, with_base);
    ASSERT_FALSE(url.has_value()) << input << " parsed as " << url->href();
    EXPECT_FALSE(url.error().message().empty()) << input;
  }
}

TEST(UrlParse, PartsOfAFullAddress) {
  const Url url = must_parse("HTTPS://us%65r:pa ss@Host.Example:8443/a/../b/c%2f/?q=1 2#frag ment");
  EXPECT_EQ(url.href(), "https://us%65r:pa%20ss@host.example:8443/b/c%2f/?q=1%202#frag%20ment");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "us%65r");
  EXPECT_EQ(url.password(), "pa%20ss");
  EXPECT_EQ(url.host(), "host.example:8443");
  EXPECT_EQ(url.hostname(), "host.example");
  EXPECT_EQ(url.port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url.pathname(), "/b/c%2f/");
  EXPECT_EQ(url.search(), "?q=1%202");
  EXPECT_EQ(url.hash(), "#frag%20ment");
  EXPECT_TRUE(url.is_special());
  EXPECT_FALSE(url.has_opaque_path());
}

TEST(UrlParse, HostsAreNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://B\u00FCcher.Example/", "http://xn--bcher-kva.example/"},
      {"http://xn--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
      {"http://B\u00DCCHER\u3002example\uFF0E", "http://xn--bcher-kva.example./"},
      // Hyphen and length rules are not the URL standard's: ASCII labels keep them.
      {"http://-a.ab--c.b\u00FCcher.example/", "http://-a.ab--c.xn--bcher-kva.example/"},
      {"http://a..b\u00FCcher.example/", "http://a..xn--bcher-kva.example/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://017700000001/", "http://127.0.0.1/"},
      {"http://192.168.257.", "http://192.168.1.1/"},
      {"http://[0:0:0:0:0:ffff:7f00:1]:80/", "http://[::ffff:7f00:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
      {"http://ex%61mple.com/", "http://example.com/"},
      {"sc://Ex%61mple.COM/", "sc://Ex%61mple.COM/"},
      {"file://LOCALHOST/x", "file:///x"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(must_parse(input).href(), expected);
}

TEST(UrlParse, InvalidUtf8InTheInputBecomesReplacementCharacters) {
  EXPECT_EQ(must_parse("https://h/a\xFF"
                       "b?\xC3")
                .href(),
            "https://h/a%EF%BF%BDb?%EF%BF%BD");
}

TEST(UrlPathSegments, KeepEscapesAndTheEmptyLastSegment) {
  struct Case {
    const char* input;
    std::optional<std::vector<std::string>> segments;
  };
  const Case cases[] = {
      {"https://h/a/%20b/c/", std::vector<std::string>{"a", "%20b", "c", ""}},
      {"https://h", std::vector<std::string>{""}},
      {"https://h/a/b.7z?x=/y#/z", std::vector<std::string>{"a", "b.7z"}},
      {"file:///C:/dir/x.7z", std::vector<std::string>{"C:", "dir", "x.7z"}},
      {"sc://h", std::vector<std::string>{}},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(must_parse(c.input).path_segments(), c.segments) << c.input;
}

TEST(UrlSetHost, ReplacesHostAndPortLikeTheStandardsSetter) {
  struct Case {
    const char* url;
    const char* host;
    const char* expected;
  };
  const Case cases[] = {
      {"https://a.example:8080/p?q#f", "b.example", "https://b.example:8080/p?q#f"},
      {"https://a.example/p", "b.example:9090", "https://b.example:9090/p"},
      {"https://a.example:8080/p", "B.EXAMPLE:443", "https://b.example/p"},
      // Past a valid host, a missing, malformed or too large port keeps the old one.
      {"https://a.example:8080/p", "b.example:", "https://b.example:8080/p"},
      {"https://a.example:8080/p", "b.example:80x", "https://b.example:80/p"},
      {"https://a.example:8080/p", "b.example:x", "https://b.example:8080/p"},
      {"https://a.example:8080/p", "b.example:65536", "https://b.example:8080/p"},
      {"http://a.example/", "[::1]:81", "http://[::1]:81/"},
      {"http://a.example/", "h/ignored?x#y", "http://h/"},
      {"http://a.example/", "h\\ignored", "http://h/"},
      {"http://a.example/", "ex%61mple.com", "http://example.com/"},
      {"http://a.example/", "b\u00FCcher.example", "http://xn--bcher-kva.example/"},
      {"http://a.example/", "10.0.0.0x10", "http://10.0.0.16/"},
      {"file:///C:/x", "localhost", "file:///C:/x"},
      {"file:///C:/x", "share", "file://share/C:/x"},
      {"sc://a/p", "", "sc:///p"},
      {"sc://a/p", "B.example", "sc://B.example/p"},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.url);
    ASSERT_TRUE(url.set_host(c.host).has_value()) << c.url << " <- " << c.host;
    EXPECT_EQ(url.href(), c.expected) << c.url << " <- " << c.host;
    EXPECT_EQ(Url::parse(url.href())->href(), url.href()) << "serialisation does not round-trip";
  }
}

TEST(UrlSetHost, AFailedSetLeavesTheUrlUnchanged) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.example/p", ""},
      {"https://a.example/p", "a b"},
      {"https://a.example/p", "[::1"},
      {"https://a.example/p", "300.0.0.1"},
      {"sc://user@a/p", ""},
      {"sc://a:8/p", ""},
      {"mailto:someone@example.com", "h"},
      {"https://a.example/p", ":80"},
  };
  for (const auto& [input, host] : cases) {
    Url url = must_parse(input);
    const std::string before = url.href();
    auto status = url.set_host(host);
    EXPECT_FALSE(status.has_value()) << input << " <- " << host << " gave " << url.href();
    if (!status) {
      EXPECT_FALSE(status.error().message().empty());
    }
    EXPECT_EQ(url.href(), before) << input << " <- " << host;
    EXPECT_EQ(url.hostname(), must_parse(input).hostname());
  }
}

// A login belongs to the host and port it was written for: moved anywhere else, the
// address loses it; "moved" to where it already is (the same host and port, as the parser
// writes them), it keeps it, and so does an address whose new host is refused.
TEST(UrlMoveToHost, DropsTheLoginOnlyWhenTheHostOrPortChanges) {
  struct Case {
    const char* url;
    const char* host;
    std::optional<const char*> expected;  // none: the host is refused
  };
  const Case cases[] = {
      {"http://user:s3cret@feed.example/dl.files/a.7z?t=1#f", "backup.example",
       "http://backup.example/dl.files/a.7z?t=1#f"},
      {"http://user:s3cret@feed.example:8080/a", "feed.example:9090", "http://feed.example:9090/a"},
      {"http://user:s3cret@feed.example/a", "127.0.0.1:8080", "http://127.0.0.1:8080/a"},
      {"http://user@feed.example/a", "backup.example", "http://backup.example/a"},
      {"sc://user:s3cret@a/p", "b", "sc://b/p"},
      {"http://feed.example/a", "backup.example", "http://backup.example/a"},
      // The same place, however the new host is written.
      {"http://user:s3cret@feed.example:8080/a", "feed.example:8080",
       "http://user:s3cret@feed.example:8080/a"},
      {"http://user:s3cret@feed.example/a", "FEED.example:80", "http://user:s3cret@feed.example/a"},
      {"http://user:s3cret@feed.example/a", "bad host", std::nullopt},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.url);
    auto moved = url.move_to_host(c.host);
    EXPECT_EQ(moved.has_value(), c.expected.has_value()) << c.url << " <- " << c.host;
    EXPECT_EQ(url.href(), c.expected.value_or(c.url)) << c.url << " <- " << c.host;
  }
}

// A signed query must reach the host byte for byte, with the new pair after it.
TEST(UrlAppendQueryPair, AddsOnePairAndKeepsQueryAndFragment) {
  struct Case {
    const char* url;
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h.example/a.7z", "2.4.0", "https://h.example/a.7z?t=2.4.0"},
      {"https://h.example/a.7z?sig=X", "2.4.0", "https://h.example/a.7z?sig=X&t=2.4.0"},
      {"https://h.example/a.7z?sig=a%2Fb+c&e=", "1", "https://h.example/a.7z?sig=a%2Fb+c&e=&t=1"},
      {"https://h.example/a.7z?", "1", "https://h.example/a.7z?t=1"},
      {"https://h.example/a.7z?sig=X#part", "1", "https://h.example/a.7z?sig=X&t=1#part"},
      {"https://h.example/a.7z#", "1", "https://h.example/a.7z?t=1#"},
      {"https://h.example/a.7z", "2.4.0 beta", "https://h.example/a.7z?t=2.4.0%20beta"},
      {"https://h.example/a.7z", "1&sig=forged#x", "https://h.example/a.7z?t=1%26sig%3Dforged%23x"},
      {"https://h.example/a.7z", "1.0+build/7?%", "https://h.example/a.7z?t=1.0%2Bbuild%2F7%3F%25"},
      {"https://h.example/a.7z", "\u00E9", "https://h.example/a.7z?t=%C3%A9"},
      {"https://h.example/a.7z", "", "https://h.example/a.7z?t="},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.url);
    url.append_query_pair("t", c.value);
    EXPECT_EQ(url.href(), c.expected) << c.url << " + " << c.value;
    EXPECT_EQ(Url::parse(url.href())->href(), url.href()) << "serialisation does not round-trip";
  }
}

TEST(FormUrlencode, EncodesNamesAndValuesWithPlusForSpace) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::pair<Pairs, const char*> cases[] = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"a b", "c&d=e"}}, "a+b=c%26d%3De"},
      {{{"key", "-._*~!'()+"}, {"x", "1"}}, "key=-._*%7E%21%27%28%29%2B&x=1"},
      {{{"\u00E9", "/path?q#f"}}, "%C3%A9=%2Fpath%3Fq%23f"},
      {{{"line", "a\r\nb"}}, "line=a%0D%0Ab"},
  };
  for (const auto& [pairs, expected] : cases) EXPECT_EQ(form_urlencode(pairs), expected);
}

TEST(PercentDecode, EachWholeEscapeBecomesItsByteAndAnythingElseStays) {
  struct Case {
    std::string_view text, decoded;
  };
  const Case cases[] = {
      {"Nunito%20Sans", "Nunito Sans"},
      {"%41%42", "AB"},
      {"%c3%A4", "\xC3\xA4"},  // either case of hex, the bytes as they are
      {"a%4", "a%4"},          // an escape cut short by the end
      {"%4", "%4"},
      {"%", "%"},
      {"%zz", "%zz"},
      {"%4g%g4", "%4g%g4"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded once, never again
      {"%00", std::string_view("\0", 1)},
      {"\xC3\xA4%FF", "\xC3\xA4\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

// Code points past ASCII whose low byte is an ASCII letter or digit (U+0141 Ł ends in 0x41,
// U+0130 İ in 0x30) stay outside every class and are never lowered.
TEST(AsciiCodePoints, ClassesAndLoweringLeaveEveryOtherCodePoint) {
  struct Case {
    char32_t c;
    bool hex, digit, alpha;
    char32_t lowered;
  };
  const Case cases[] = {
      {U'A', true, false, true, U'a'},
      {U'f', true, false, true, U'f'},
      {U'Z', false, false, true, U'z'},
      {U'7', true, true, false, U'7'},
      {U'@', false, false, false, U'@'},
      {U'[', false, false, false, U'['},
      {U'\u00C0', false, false, false, U'\u00C0'},
      {U'\u0141', false, false, false, U'\u0141'},
      {U'\u0146', false, false, false, U'\u0146'},
      {U'\u0130', false, false, false, U'\u0130'},
      {U'\U0001F141', false, false, false, U'\U0001F141'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_ascii_hex_digit(c.c), c.hex);
    EXPECT_EQ(is_ascii_digit(c.c), c.digit);
    EXPECT_EQ(is_ascii_alpha(c.c), c.alpha);
    EXPECT_EQ(ascii_lower(c.c), c.lowered);
  }
}

}  // namespace
}  // namespace ks::url

/*
 * Runs each web-platform URL case from a JSON data file through Url::parse and compares the
 * outcome with the expected parts or the expected failure. A case passes when run_case returns an
 * empty string. A failing case is tolerated only if its input is listed in idna_deviations, and a
 * listed input that passes is reported, which keeps the list exact. Totals are printed, including
 * those for cases whose input or base has an http, https or file scheme.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace ks::net {
namespace {

using nlohmann::json;

// KS_SOURCE_DIR must name the source tree; a file that cannot be opened is reported, and
// json::parse then throws on the empty stream.
json load_web_platform_cases() {
  std::ifstream in(std::string(KS_SOURCE_DIR) + "/tests/net/data/urltestdata.json");
  EXPECT_TRUE(in.good()) << "cannot open urltestdata.json";
  return json::parse(in);
}

// Takes the text before the first colon, drops spaces, tabs and newlines, and lowers ASCII
// letters, so " HT\ttp:" gives "http"; without a colon the scheme is empty.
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

// Inputs whose outcome differs only because libidn2 applies IDNA rules that the URL
// standard's UTS 46 options switch off (or a different Unicode version), with the reason.
const std::map<std::string, std::string>& idna_deviations() {
  static const std::map<std::string, std::string> deviations = {
      {"ftp://%e2%98%83", "U+2603 is valid under UTS 46 but DISALLOWED by IDNA2008 in libidn2"},
      {"https://%e2%98%83", "U+2603 is valid under UTS 46 but DISALLOWED by IDNA2008 in libidn2"},
  };
  return deviations;
}

// An absent port gives an empty string, so it compares equal to an empty expected "port".
std::string port_text(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

// Compares one parsed URL with the parts a case gives; returns the first difference.
std::string first_difference(const Url& url, const json& expected) {
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
      {"port", port_text(url)},     {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},
  };
  for (const auto& [key, value] : actual) {
    // Only the parts a case lists are compared, in the order of actual, so a wrong href is
    // reported before any other part.
    if (expected.contains(key) && expected[key].get<std::string>() != value) {
      return std::string(key) + ": got \"" + value + "\", want \"" +
             expected[key].get<std::string>() + "\"";
    }
  }
  return {};
}

// Runs one case; returns "" when the outcome matches, else what went wrong.
std::string run_case(const json& test) {
  std::optional<Url> base;
  if (test.contains("base") && test["base"].is_string()) {
    auto parsed_base = Url::parse(test["base"].get<std::string>());
    if (!parsed_base) {
      // A base that fails to parse satisfies a case that expects failure and is an error for any
      // other case.
      return test.value("failure", false) ? std::string() : "base failed to parse";
    }
    base = std::move(*parsed_base);
  }
  // Without a string base, the input is parsed on its own with a null base pointer.
  auto url = Url::parse(test["input"].get<std::string>(), base ? &*base : nullptr);
  if (test.value("failure", false)) {
    // A failure case passes only when parsing fails; a URL that parses is reported with its href.
    return url ? "parsed as \"" + url->href() + "\" but must fail" : std::string();
  }
  if (!url) return "failed: " + url.error().message();
  return first_difference(*url, test);
}

TEST(UrlWebPlatformTests, EveryCasePassesOrIsAListedIdnaDeviation) {
  const json cases = load_web_platform_cases();
  int total = 0, passed = 0, listed = 0, web_total = 0, web_passed = 0;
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
      EXPECT_FALSE(idna_deviations().contains(input))
          << "listed as an IDNA deviation but passes: " << input;
      continue;
    }
    // A listed input may fail without failing the test; it is counted instead.
    if (idna_deviations().contains(input)) {
      ++listed;
      continue;
    }
    ADD_FAILURE() << "input \"" << input << "\" base \"" << base << "\": " << problem;
  }
  std::cout << "web-platform URL cases: " << total << " total, " << passed << " passed, " << listed
            << " listed as IDNA deviations; with an http, https or file URL: " << web_total
            << " total, " << web_passed << " passed\n";
  // Each unlisted failing case is counted in neither passed nor listed, so this check fails
  // whenever any case was reported above.
  EXPECT_EQ(passed + listed, total);
}

}  // namespace
}  // namespace ks::net

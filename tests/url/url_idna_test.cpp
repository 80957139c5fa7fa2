#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/internal.hpp"
#include "url/url.hpp"
#include "url_test_data.hpp"

namespace ks::url {
namespace {

using nlohmann::json;

// A host of the data, or nothing (null) where the host is refused.
std::optional<std::string> optional_host(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> expected_output(const json& test) {
  return optional_host(test["output"]);
}

std::string describe(const std::optional<std::string>& host) {
  return host ? "\"" + *host + "\"" : std::string("failure");
}

// A host input as the host of "https://INPUT/x", then through the host setter of
// "https://x/x"; returns "" when both give the expected host.
std::string check_host_everywhere(const std::string& input,
                                  const std::optional<std::string>& expected) {
  auto parsed = Url::parse("https://" + input + "/x");
  const std::optional<std::string> parsed_host =
      parsed ? std::optional<std::string>(parsed->host()) : std::nullopt;
  if (parsed_host != expected) return "as the host of a URL: got " + describe(parsed_host);
  if (parsed && parsed->pathname() != "/x") return "the path became " + parsed->pathname();

  Url url = *Url::parse("https://x/x");
  (void)url.set_host(input);
  if (const auto got = url.host(); got != expected.value_or("x")) {
    return "through the host setter: got \"" + got + "\"";
  }
  return {};
}

TEST(UrlToAscii, EveryHostPassesAsAUrlHostAndThroughTheHostSetter) {
  int total = 0, passed = 0;
  for (const auto& test : load_url_test_data("toascii.json")) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string input = test["input"].get<std::string>();
    const std::string problem = check_host_everywhere(input, expected_output(test));
    if (problem.empty()) {
      ++passed;
      continue;
    }
    ADD_FAILURE() << "\"" << input << "\" (want " << describe(expected_output(test))
                  << "): " << problem;
  }
  std::cout << "toascii cases: " << total << " total, " << passed << " passed\n";
  EXPECT_EQ(passed, total);
  EXPECT_GT(total, 0);
}

// Applies a host setter case's new value; returns "" when the URL then has the expected
// parts.
// The setters the program uses, each run on the test data's group of its name.
struct SetterGroup {
  const char* name;
  std::function<void(Url&, std::string_view)> set;
};

std::string run_setter_case(const SetterGroup& group, const json& test) {
  auto url = Url::parse(test["href"].get<std::string>());
  if (!url) return "the starting URL does not parse";
  group.set(*url, test["new_value"].get<std::string>());
  return first_difference(*url, test["expected"]);
}

TEST(UrlSetters, EveryHostAndPasswordCaseGivesTheExpectedParts) {
  const json groups = load_url_test_data("setters_tests.json");
  const SetterGroup setters[] = {
      {"host", [](Url& url, std::string_view value) { (void)url.set_host(value); }},
      {"password", [](Url& url, std::string_view value) { url.set_password(value); }},
  };
  for (const auto& setter : setters) {
    int total = 0, passed = 0;
    for (const auto& test : groups[setter.name]) {
      ++total;
      const std::string problem = run_setter_case(setter, test);
      if (problem.empty()) {
        ++passed;
        continue;
      }
      ADD_FAILURE() << setter.name << " setter: \"" << test["href"].get<std::string>() << "\" <- \""
                    << test["new_value"].get<std::string>() << "\": " << problem;
    }
    std::cout << setter.name << " setter cases: " << total << " total, " << passed << " passed\n";
    EXPECT_EQ(passed, total);
    EXPECT_GT(total, 0);
  }
}

struct KnownDeviation {
  std::optional<std::string> result;  // what the host parser gives instead
  std::string reason;
};

// The cases that the test data's notes allow to fail: input -> the result given
// instead and why.
std::map<std::string, KnownDeviation> known_deviations() {
  std::map<std::string, KnownDeviation> deviations;
  const json notes = load_url_test_data("IdnaTestV2-notes.json");
  for (const auto& group : notes["groups"]) {
    for (const auto& test : group["cases"]) {
      deviations[test["input"].get<std::string>()] = {optional_host(test["icu_result"]),
                                                      group["reason"].get<std::string>()};
    }
  }
  return deviations;
}

TEST(HostParser, EveryIdnaConformanceCasePassesOrIsListedInTheNotes) {
  const auto deviations = known_deviations();
  std::map<std::string, bool> seen;
  int total = 0, passed = 0, listed = 0;
  for (const auto& test : load_url_test_data("IdnaTestV2.json")) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string input = test["input"].get<std::string>();
    auto converted = detail::parse_host(input, false);
    const std::optional<std::string> got =
        converted ? std::optional<std::string>(*converted) : std::nullopt;
    const auto deviation = deviations.find(input);
    seen[input] = true;
    if (got == expected_output(test)) {
      ++passed;
      EXPECT_EQ(deviation, deviations.end()) << "listed in the notes but passes: " << input;
      continue;
    }
    if (deviation == deviations.end()) {
      ADD_FAILURE() << "\"" << input << "\": got " << describe(got) << ", want "
                    << describe(expected_output(test));
      continue;
    }
    ++listed;
    EXPECT_EQ(got, deviation->second.result)
        << "\"" << input << "\" no longer fails the listed way (" << deviation->second.reason
        << ")";
  }
  for (const auto& [input, deviation] : deviations) {
    EXPECT_TRUE(seen.contains(input))
        << "listed in the notes but not a case of the data: " << input;
  }
  std::cout << "IDNA conformance cases: " << total << " total, " << passed << " passed, " << listed
            << " listed in the notes\n";
  EXPECT_EQ(passed + listed, total);
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace ks::url

/*
 * Finds out from the bug-report service where error reports are to be sent. get_bug_report_config
 * builds the request address, fetches a bounded body, and parses it strictly: a duplicate version
 * or server_url at the top level is refused, as is a wrongly typed member. Only version 2 with a
 * non-empty server_url is accepted. load_report_url runs the whole exchange and stores an accepted
 * address in the shared slot under its mutex; on any failure the slot is left as it was.
 */
#include "report/internal.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "net/http_client.hpp"
#include "runtime/log.hpp"
#include "settings/settings.hpp"
#include "url/masking.hpp"
#include "url/url.hpp"

namespace ks::report {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kFailed = "Failed to get bug report config";
constexpr std::uint32_t kAcceptedVersion = 2;

std::string app_identifier(std::string_view app_id) {
  return fmt::format("{}.installer", app_id);
}

// Accepts signed or unsigned JSON integers but not floats, so 2.0 is refused; -1 is "negative" and
// 4294967296 is "too large".
Result<std::uint32_t> read_version(const Json& value) {
  if (!value.is_number_unsigned() && !value.is_number_integer()) {
    return fail("struct BugReportConfig: version is not a whole number");
  }
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    return fail("struct BugReportConfig: version is negative");
  }
  auto number = value.get<std::uint64_t>();
  if (number > std::numeric_limits<std::uint32_t>::max()) {
    return fail("struct BugReportConfig: version is too large");
  }
  return static_cast<std::uint32_t>(number);
}

Result<std::string> read_server_url(const Json& value) {
  if (!value.is_string()) return fail("struct BugReportConfig: server_url is not text");
  return value.get<std::string>();
}

// The version is checked first, so when both members are wrong the version's error is the one
// reported.
Result<BugReportConfig> from_members(const Json& version, const Json& server_url) {
  auto read = read_version(version);
  if (!read) return fail(read.error());
  auto address = read_server_url(server_url);
  if (!address) return fail(address.error());
  return BugReportConfig{*read, std::move(*address)};
}

Result<BugReportConfig> from_object(const Json& object) {
  const auto version = object.find("version");
  const auto server_url = object.find("server_url");
  if (version == object.end()) return fail("struct BugReportConfig: missing field `version`");
  if (server_url == object.end()) return fail("struct BugReportConfig: missing field `server_url`");
  return from_members(*version, *server_url);
}

Result<BugReportConfig> from_array(const Json& array) {
  if (array.size() != 2) return fail("struct BugReportConfig: expected an array of 2 elements");
  return from_members(array[0], array[1]);
}

bool is_config_member(const std::string& key) {
  return key == "version" || key == "server_url";
}

// Parses while watching the members of the outermost object: the JSON library would let
// a repeated member silently overwrite the first. Repeated unknown members are harmless.
Result<Json> parse_refusing_duplicate_members(std::string_view text) {
  std::set<std::string> seen;
  bool duplicate = false;
  // Only keys at depth 1 (members of the outermost object) are tracked, and only the two config
  // members; a key repeated inside a nested object, or an unknown key, is let through. Returning
  // true keeps every parsed value.
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 &&
        is_config_member(parsed.get<std::string>()) &&
        !seen.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
  Json document = Json::parse(text.begin(), text.end(), watch, false);
  if (document.is_discarded()) return fail("struct BugReportConfig: invalid JSON");
  if (duplicate) return fail("struct BugReportConfig: duplicate field");
  return document;
}

}  // namespace

Result<BugReportConfig> parse_bug_report_config(std::string_view json) {
  auto document = parse_refusing_duplicate_members(json);
  if (!document) return fail(document.error());
  if (document->is_object()) return from_object(*document);
  if (document->is_array()) return from_array(*document);
  // Any other top-level value, such as a string or a number, is refused here.
  return fail("invalid type: expected struct BugReportConfig");
}

Result<std::string> bug_report_config_address(std::string_view app_id, std::string_view version) {
  // The keys, including "versionNubmer", are sent exactly as written; form_urlencode escapes the
  // values.
  std::string query = url::form_urlencode({{"appIdentifier", app_identifier(app_id)},
                                           {"versionNubmer", std::string(version)},
                                           {"reqType", "getconfig"}});
  // Parsing the formatted text checks the host taken from settings and href gives the normalized
  // form.
  auto url = url::Url::parse(
      fmt::format("https://{}/bugreport/BugReport.php?{}", settings::bugreport_host(), query));
  if (!url) return fail(url.error());
  return url->href();
}

Result<std::string> get_bug_report_config(std::string_view app_id, std::string_view version,
                                          std::chrono::seconds limit) {
  log::info(log::kReport, "start get bug report config, {}, {}", app_identifier(app_id), version);
  auto address = bug_report_config_address(app_id, version);
  if (!address) return fail(address.error());

  auto client = net::HttpClient::build({.total_timeout = limit});
  if (!client) return fail(client.error());

  // A failed answer's body is never read: only a success can carry the configuration.
  auto answer = client->get_bounded(*address, kBugReportConfigBodyLimit, net::BodyOf::SuccessOnly);
  // A transport failure with no response head is an error of its own; one that did bring a head
  // falls through to the generic failure below.
  if (!answer.transfer && !answer.head) return fail(answer.transfer.error());
  if (answer.cut) {
    log::info(log::kReport, "bug report config answer is larger than {} bytes",
              kBugReportConfigBodyLimit);
  }

  // A body is parsed only when the transfer finished, the body was not cut at the limit, and the
  // status was a success; anything else, or a config with another version or an empty server_url,
  // ends in kFailed.
  if (answer.transfer && !answer.cut && answer.head && answer.head->succeeded()) {
    auto config = parse_bug_report_config(answer.body);
    if (config && config->version == kAcceptedVersion && !config->server_url.empty()) {
      return config->server_url;
    }
  }
  log::info(log::kReport, "{}", kFailed);
  return fail(std::string(kFailed));
}

// Uses the default time limit. On failure it returns without touching report_url; the log shows
// the address with any password removed.
void load_report_url(std::string app_id, std::string version, SharedReportUrl report_url) {
  auto address = get_bug_report_config(app_id, version);
  if (!address) return;
  log::info(log::kMain, "get report url: {}", url::without_password(*address));
  // The lock covers only the store, so readers of report_url never see a half-written address.
  std::lock_guard lock(report_url->mutex);
  report_url->address = std::move(*address);
  log::info(log::kMain, "success get bug report config");
}

}  // namespace ks::report

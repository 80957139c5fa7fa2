#include "report/internal.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "net/http_client.hpp"
#include "runtime/log.hpp"
#include "settings/settings.hpp"

namespace ks::report {

std::optional<std::string_view> report_type_for_state(std::string_view state) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes = {{
      {"Startup", "startup"},
      {"Parsing", "parse"},
      {"Downloading", "download"},
      {"Installing", "install"},
      {"Success", "success"},
      {"Error", "error"},
      {"Quit", "quit"},
  }};
  for (const auto& [name, type] : kTypes) {
    if (name == state) return type;
  }
  return std::nullopt;
}

std::optional<std::string> statistics_endpoint(std::string_view business) {
  auto host = settings::statistics_host(business);
  if (!host) return std::nullopt;
  return "https://" + *host + "/statistic/installer/report";
}

std::string to_json(const StatisticsReport& report) {
  nlohmann::ordered_json body;
  body["type"] = report.type;
  body["app"] = report.app;
  body["device"] = report.device;
  body["platform"] = "win";
  body["duration"] = report.duration;
  if (!report.detail.empty()) body["detail"] = report.detail;
  // Texts from the page are not checked for UTF-8; a broken sequence must not end the report.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void post_state(const StatisticsReport& report, std::string_view business,
                std::chrono::seconds limit) {
  std::string body = to_json(report);
  auto endpoint = statistics_endpoint(business);
  if (!endpoint) {
    log::warn(log::kMain, "Unknown business type: {}", business);
    return;
  }
  log::debug(log::kMain, "post state: {}, {}, {}", report.type, report.detail, report.duration);
  auto client = net::HttpClient::build({.total_timeout = limit});
  if (!client) return;
  // The answer, good or bad, changes nothing: the exchange ends at its head, so a body
  // that streams without end or stalls is never waited for nor kept.
  (void)client->post_head(*endpoint,
                          {{"x-protocol-version", "2.2"}, {"Content-Type", "application/json"}},
                          std::move(body));
}

std::string location_replace_script(std::string_view url) {
  std::string literal =
      nlohmann::json(url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.location.replace(" + literal + ")";
}

}  // namespace ks::report

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::report {

// The page holds its success and error screens until their report is answered, so a
// statistics server that never answers must not hold them for ever.
inline constexpr std::chrono::seconds kStatisticsExchangeLimit{30};

// The report type of a state name of the page ("Startup" -> "startup"); exact match.
std::optional<std::string_view> report_type_for_state(std::string_view state);

// The endpoint of a business line, or none for an unknown key.
std::optional<std::string> statistics_endpoint(std::string_view business);

struct StatisticsReport {
  std::string type;
  std::string app;
  std::string device;
  std::uint32_t duration = 0;
  std::string detail;
};

// The compact JSON body: type, app, device, platform, duration and, when not empty, detail.
std::string to_json(const StatisticsReport& report);

// Sends one report to the business line's endpoint and drops whatever comes back. Never
// fails; returns once the exchange has ended, failed, hit `limit` or was not started.
void post_state(const StatisticsReport& report, std::string_view business,
                std::chrono::seconds limit = kStatisticsExchangeLimit);

}  // namespace ks::report

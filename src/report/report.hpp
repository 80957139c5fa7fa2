#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::report {

// --- Error reports of a failed installation ---

// The error-report address of one install request. The configuration task is its only
// writer (under the lock, at most once); the failing install only tries the lock once
// and holds it for the whole upload.
struct ReportUrl {
  std::mutex mutex;
  std::string address;
};

using SharedReportUrl = std::shared_ptr<ReportUrl>;

inline SharedReportUrl make_report_url() {
  return std::make_shared<ReportUrl>();
}

// The body of the detached task of an install request: asks the bug-report service where
// error reports go, stores an accepted address in `report_url`, leaves it empty otherwise.
void load_report_url(std::string app_id, std::string version, SharedReportUrl report_url);

// The page hears of a failed installation only after the upload, so the upload may not
// take longer than this.
inline constexpr std::chrono::seconds kUploadLimit{30};

// Posts the gzipped installer log with its identifying fields to `report_address`. Ends
// quietly when there is no log to send; fails only when the request cannot be made.
Status upload_error_report(const std::string& report_address, std::string_view app_id,
                           std::string_view name, std::string_view version,
                           std::chrono::seconds limit = kUploadLimit);

// --- State reports of the page ---

// The page holds its success and error screens until their report is answered, so a
// statistics server that never answers must not hold them for ever.
inline constexpr std::chrono::seconds kStatisticsExchangeLimit{30};

// The report type of a state name of the page ("Startup" -> "startup"); exact match.
std::optional<std::string_view> report_type_for_state(std::string_view state);

struct StatisticsReport {
  std::string type;
  std::string app;
  std::string device;
  std::uint32_t duration = 0;
  std::string detail;
};

// Sends one report to the business line's endpoint and drops whatever comes back. Never
// fails; returns once the exchange has ended, failed, hit `limit` or was not started.
void post_state(const StatisticsReport& report, std::string_view business,
                std::chrono::seconds limit = kStatisticsExchangeLimit);

// The script that makes a window load `url` in place of its page: the address travels
// as a JSON string literal, so no character of it can end the literal early.
std::string location_replace_script(std::string_view url);

}  // namespace ks::report

#pragma once

// Internal to report/: the pieces behind report/report.hpp, seen only by the module's own
// files and by the tests of its rules.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "net/http_client.hpp"
#include "report/report.hpp"

namespace ks::report {

// --- The bug-report service (bug_report_config.cpp) ---

// The bug-report service's answer: an object {"version": u32, "server_url": text} or the
// array [version, server_url]. Unknown members are skipped; a missing or repeated member,
// a version that is not a whole number from 0 to 4294967295, or a server_url that is not
// text is refused.
struct BugReportConfig {
  std::uint32_t version = 0;
  std::string server_url;
};

Result<BugReportConfig> parse_bug_report_config(std::string_view json);

// The address of the configuration request for a product and installer version.
Result<std::string> bug_report_config_address(std::string_view app_id, std::string_view version);

// The service answers with a few hundred bytes; a longer body is refused unread beyond
// this, as a failed request.
inline constexpr std::size_t kBugReportConfigBodyLimit = 16 * 1024;

// Nothing waits for the configuration task, so this limit is not about anyone's patience:
// it only makes sure that a server which trickles its answer cannot keep the task (and,
// with each Retry, one more) alive for ever. A minute is far beyond what a few hundred
// bytes take even on a poor connection. A request cut by it is a failed request.
inline constexpr std::chrono::seconds kBugReportConfigTimeLimit{60};

// Asks the service where error reports go; the address, or an error. The whole exchange,
// from connecting to the last byte of the answer, ends within `limit`.
Result<std::string> get_bug_report_config(std::string_view app_id, std::string_view version,
                                          std::chrono::seconds limit = kBugReportConfigTimeLimit);

// --- The error report (error_report.cpp) ---

// The placeholder sent as "email" in every report.
inline constexpr std::string_view kReportEmail = "installer-report@corvane.com";

// <roaming>/<appId>.installer/logs/<name> Installer.log
std::filesystem::path installer_log_path(const std::filesystem::path& roaming,
                                         std::string_view app_id, std::string_view name);

// The form of one report, "upload1" (the gzipped log) last.
std::vector<net::MultipartPart> error_report_form(std::string_view app_id, std::string_view name,
                                                  std::string_view version, std::string_view guid,
                                                  std::string gzipped_log);

// --- Gzip (gzip_file.cpp) ---

// One gzip member of `data`: deflate at level 6, no name, comment or extra field,
// modification time 0, operating system 255 (unknown).
Result<std::string> gzip_bytes(std::string_view data);

// The most of the log an error report carries. The log is cut back to 40,000 bytes at
// every start, and even a long run at the debug level writes far less than this; a
// larger file is not the log as the program writes it, and reading it whole would hold
// that much twice in memory (as read and as compressed) on the failing installation's
// task. A hundred times the start-up size keeps every real log and bounds the memory to a
// few MiB.
inline constexpr std::size_t kUploadedLogLimit = 4 * 1024 * 1024;

// The whole file as such a member. The file is opened for reading only, so the log
// output may keep appending to it meanwhile. Only a regular file of at most
// kUploadedLogLimit bytes is read: it is opened without following a link and without
// waiting for a pipe's writer, and anything else is an error that says why.
Result<std::string> gzip_file(const std::string& path);

// --- State reports (statistics.cpp) ---

// The endpoint of a business line, or none for an unknown key.
std::optional<std::string> statistics_endpoint(std::string_view business);

// The compact JSON body: type, app, device, platform, duration and, when not empty, detail.
std::string to_json(const StatisticsReport& report);

}  // namespace ks::report

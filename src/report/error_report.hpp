#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "net/http_client.hpp"

namespace ks::report {

// The page hears of a failed installation only after the upload, so the upload may not
// take longer than this.
inline constexpr std::chrono::seconds kUploadLimit{30};

// The placeholder sent as "email" in every report.
inline constexpr std::string_view kReportEmail = "installer-report@corvane.com";

// <roaming>/<appId>.installer/logs/<name> Installer.log
std::filesystem::path installer_log_path(const std::filesystem::path& roaming,
                                         std::string_view app_id, std::string_view name);

// The form of one report, "upload1" (the gzipped log) last.
std::vector<net::MultipartPart> error_report_form(std::string_view app_id, std::string_view name,
                                                  std::string_view version, std::string_view guid,
                                                  std::string gzipped_log);

// Posts the gzipped installer log with its identifying fields to `report_address`. Ends
// quietly when there is no log to send; fails only when the request cannot be made.
Status upload_error_report(const std::string& report_address, std::string_view app_id,
                           std::string_view name, std::string_view version,
                           std::chrono::seconds limit = kUploadLimit);

}  // namespace ks::report

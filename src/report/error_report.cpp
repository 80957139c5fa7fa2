/*
 * Sends the installer's log to the report address as a multipart form. upload_error_report finds
 * the log under the roaming app-data folder, gzips it, and posts it with identifying text fields
 * and a fresh UUID. Missing folders, a missing log, a failed client build or a failed compression
 * end quietly with success. Only a request that cannot be made is returned as an error; an
 * unsuccessful status is just logged.
 */
#include "report/internal.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/known_folders.hpp"
#include "runtime/log.hpp"
#include "services/machine_id.hpp"

namespace ks::report {
namespace {

constexpr std::string_view kOsType = "win";

// Text parts carry a name and a value and leave the last two members empty.
net::MultipartPart text_part(std::string name, std::string_view value) {
  return {std::move(name), std::string(value), std::nullopt, std::nullopt};
}

}  // namespace

std::filesystem::path installer_log_path(const std::filesystem::path& roaming,
                                         std::string_view app_id, std::string_view name) {
  // For roaming "/home/a/.config", app_id "x" and name "Y" this gives
  // "/home/a/.config/x.installer/logs/Y Installer.log".
  return roaming / fmt::format("{}.installer", app_id) / "logs" /
         fmt::format("{} Installer.log", name);
}

std::vector<net::MultipartPart> error_report_form(std::string_view app_id, std::string_view name,
                                                  std::string_view version, std::string_view guid,
                                                  std::string gzipped_log) {
  return {
      text_part("app_id", fmt::format("{}.installer", app_id)),
      text_part("app_detail_name", name),
      text_part("app_version", version),
      text_part("email", kReportEmail),
      text_part("error_code", "9999"),
      text_part("os_type", kOsType),
      text_part("guid", guid),
      text_part("uid", "00:00:00:00:00:00"),
      {"upload1", std::move(gzipped_log), fmt::format("{}-{}.zip", guid, kOsType), std::nullopt},
  };
}

Status upload_error_report(const std::string& report_address, std::string_view app_id,
                           std::string_view name, std::string_view version,
                           std::chrono::seconds limit) {
  auto client = net::HttpClient::build({.total_timeout = limit});
  if (!client) return {};

  auto folders = platform::known_folders();
  // All three folders must be known, though only the roaming one is used to find the log.
  if (!folders.profile || !folders.roaming_app_data || !folders.local_app_data) return {};

  auto path = installer_log_path(*folders.roaming_app_data, app_id, name);
  log::info(log::kReport, "log path is {}", path.string());

  std::error_code error;
  auto metadata = std::filesystem::status(path, error);
  // A status error or a path that does not exist both mean there is no log, which is not a
  // failure.
  if (error || !std::filesystem::exists(metadata)) return {};

  auto gzipped = gzip_file(path.string());
  if (!gzipped) {
    log::info(log::kReport, "log file not uploaded: {}", gzipped.error().message());
    return {};
  }

  std::string guid = services::new_uuid_v4();
  auto head = client->post_multipart_head(
      report_address, {}, error_report_form(app_id, name, version, guid, std::move(*gzipped)));
  // Only a request that could not be made is an error; a reply with a failing status is logged
  // below and still returns success.
  if (!head) return fail(head.error());

  if (head->succeeded()) {
    log::info(log::kReport, "report data sent successfully!");
  } else {
    log::info(log::kReport, "Failed to send form data: {}", head->status);
  }
  return {};
}

}  // namespace ks::report

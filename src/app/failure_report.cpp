/*
 * Sends a report only when the lock is free at once and an address is stored; the logged address
 * has its password masked and the upload's result is discarded.
 */
#include "app/failure_report.hpp"

#include <mutex>

#include "runtime/log.hpp"
#include "url/masking.hpp"

namespace ks::app {

void report_failure(report::ReportUrl& report_url, const std::string& app_id,
                    const std::string& name, const std::string& version) {
  std::unique_lock lock(report_url.mutex, std::try_to_lock);
  if (!lock.owns_lock() || report_url.address.empty()) return;
  log::info(log::kMain, "report error to {}", url::without_password(report_url.address));
  (void)report::upload_error_report(report_url.address, app_id, name, version);
}

}  // namespace ks::app

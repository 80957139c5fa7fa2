#pragma once

#include <string>

#include "report/report.hpp"

namespace ks::app {

// Uploads the log of a failed request when the configuration task has stored an address.
// It never waits for that task: while the task holds the lock to store its address, no
// report is sent. The lock is held across the upload so the address stays put.
void report_failure(report::ReportUrl& report_url, const std::string& app_id,
                    const std::string& name, const std::string& version);

}  // namespace ks::app

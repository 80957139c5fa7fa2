#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ks::report {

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

}  // namespace ks::report

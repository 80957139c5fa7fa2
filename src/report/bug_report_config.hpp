#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "report/report_url.hpp"

namespace ks::report {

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

// Asks the service where error reports go; the address, or an error.
Result<std::string> get_bug_report_config(std::string_view app_id, std::string_view version);

// The body of the detached task of an install request: stores an accepted address in
// `report_url`, leaves it empty otherwise.
void load_report_url(std::string app_id, std::string version, SharedReportUrl report_url);

}  // namespace ks::report

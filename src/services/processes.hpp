#pragma once

#include <optional>
#include <string_view>

namespace ks::services {

// Ends every running process whose executable name equals `name` (ASCII letters compared
// without case); with a filter, only those whose readable executable path contains it.
// False when at least one termination failed.
bool terminate_process_by_name(std::string_view name, std::optional<std::string_view> path_filter);

}  // namespace ks::services

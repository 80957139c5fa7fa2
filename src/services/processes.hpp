#pragma once

#include <optional>
#include <string_view>

#include "platform/process_table.hpp"

namespace ks::services {

// Ends every running process whose executable name equals `name` (ASCII letters compared
// without case); with a filter, only those whose readable executable path contains it.
// False when at least one termination failed.
bool terminate_process_by_name(std::string_view name, std::optional<std::string_view> path_filter);

// The same over a given process table.
bool terminate_process_by_name(const platform::ProcessTable& table, std::string_view name,
                               std::optional<std::string_view> path_filter);

// Equal length and equal bytes, letters A to Z matched regardless of case.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

}  // namespace ks::services

#pragma once

#include <cstdint>

namespace ks::platform {

// Asks the system to scale each window by its own monitor's factor: 0 when it agreed,
// else the system's error code.
std::uint32_t declare_per_monitor_dpi_awareness();

}  // namespace ks::platform

#include "platform/dpi_awareness.hpp"

namespace ks::platform {

// GTK scales every window by its monitor's factor by itself, so declaring per-monitor
// awareness always succeeds here.
std::uint32_t declare_per_monitor_dpi_awareness() {
  return 0;
}

}  // namespace ks::platform

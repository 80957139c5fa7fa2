#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "install/install.hpp"
#include "shell/shell.hpp"

namespace ks::app {

// The install engine's progress told to the page: each report becomes one
// install_state_changed event to every window. A failed delivery is dropped, so the
// progress of a run never stops it.
class ShellProgress final : public install::ProgressSink {
 public:
  explicit ShellProgress(shell::AppHandle app) : app_(std::move(app)) {}

  void parsing() override;
  void downloading(double percent, std::uint64_t total_bytes) override;
  void installing(std::string_view role, std::optional<double> percent,
                  std::optional<std::uint64_t> total_bytes) override;

 private:
  shell::AppHandle app_;
};

}  // namespace ks::app

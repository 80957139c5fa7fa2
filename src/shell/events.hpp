#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "shell/shell.hpp"

namespace ks::shell {

enum class InstallState : std::uint8_t {
  Parsing = 1,
  Downloading,
  Installing,
  Startup,
  Error,
  Complete,
  Quit
};

std::string_view state_name(InstallState state);

inline constexpr std::string_view kInstallStateChanged = "install_state_changed";
inline constexpr std::string_view kInstallFinished = "install_finished";

struct InstallProgress {
  InstallState state = InstallState::Parsing;
  std::optional<std::string> role;
  std::optional<double> progress;  // percent; a value that is not finite is sent as null
  std::optional<std::uint64_t> total_bytes;
};

struct InstallResult {
  bool error = false;
  std::optional<std::string> message;
};

// Compact JSON with the keys in their fixed order.
std::string to_json(const InstallProgress& progress);
std::string to_json(const InstallResult& result);

Status emit_progress(Shell& shell, const InstallProgress& progress);
Status emit_result(Shell& shell, const InstallResult& result);

// Emits install_state_changed and drops a delivery failure: progress reports never stop
// the work they describe.
void emit_install_state(Shell& shell, InstallState state, std::optional<std::string> role,
                        std::optional<double> progress, std::optional<std::uint64_t> total_bytes);

}  // namespace ks::shell

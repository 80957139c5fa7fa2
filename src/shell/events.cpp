#include "shell/events.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace ks::shell {

std::string_view state_name(InstallState state) {
  switch (state) {
    case InstallState::Parsing:
      return "Parsing";
    case InstallState::Downloading:
      return "Downloading";
    case InstallState::Installing:
      return "Installing";
    case InstallState::Startup:
      return "Startup";
    case InstallState::Error:
      return "Error";
    case InstallState::Complete:
      return "Complete";
    case InstallState::Quit:
      return "Quit";
  }
  return "Parsing";
}

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

std::string to_json(const InstallProgress& p) {
  nlohmann::ordered_json json;
  json["state"] = state_name(p.state);
  json["role"] = or_null(p.role);
  // The JSON writer prints shortest round-trip doubles and keeps "100.0"; NaN and the
  // infinities have no JSON form and become null.
  json["progress"] = p.progress && std::isfinite(*p.progress) ? nlohmann::ordered_json(*p.progress)
                                                              : nlohmann::ordered_json(nullptr);
  json["total_bytes"] = or_null(p.total_bytes);
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_json(const InstallResult& r) {
  nlohmann::ordered_json json;
  json["error"] = r.error;
  json["message"] = or_null(r.message);
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status emit_progress(Shell& shell, const InstallProgress& progress) {
  return shell.emit_all(kInstallStateChanged, to_json(progress));
}

Status emit_result(Shell& shell, const InstallResult& result) {
  return shell.emit_all(kInstallFinished, to_json(result));
}

void emit_install_state(Shell& shell, InstallState state, std::optional<std::string> role,
                        std::optional<double> progress, std::optional<std::uint64_t> total_bytes) {
  (void)emit_progress(shell, {state, std::move(role), progress, total_bytes});
}

}  // namespace ks::shell

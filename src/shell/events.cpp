/*
 * Turns install progress and the final result into compact JSON and broadcasts each to every
 * window through the shell under one of two fixed event names. Progress text is assembled with a
 * format string so its keys keep a fixed order and the progress number goes through the shared
 * float formatter, while the result goes through an ordered JSON object; absent optional fields
 * become null.
 */
#include "shell/events.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/float_text.hpp"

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
  // Reached only for a value outside the enumerators, which is then reported as Parsing.
  return "Parsing";
}

namespace {
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string compact(const nlohmann::ordered_json& json) {
  // Replace mode lets a string with invalid UTF-8, such as a role, serialize with substitute
  // characters instead of throwing.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The JSON writer's own doubles are not always the shortest that read back; the shared
// formatter is, and keeps "100.0". NaN and the infinities have no JSON form: null.
std::string progress_text(const std::optional<double>& progress) {
  if (!progress || !std::isfinite(*progress)) return "null";
  return shortest_float_text(*progress);
}
}  // namespace

std::string to_json(const InstallProgress& p) {
  // A report in the Error state with no role, NaN progress and no total becomes
  // {"state":"Error","role":null,"progress":null,"total_bytes":null}.
  return fmt::format(R"({{"state":{},"role":{},"progress":{},"total_bytes":{}}})",
                     compact(state_name(p.state)), compact(or_null(p.role)),
                     progress_text(p.progress), compact(or_null(p.total_bytes)));
}

std::string to_json(const InstallResult& r) {
  nlohmann::ordered_json json;
  json["error"] = r.error;
  json["message"] = or_null(r.message);
  return compact(json);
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

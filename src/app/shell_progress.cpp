/*
 * Turns each install-engine progress call into one shell::emit_install_state call with its state,
 * passing role, percent and total bytes only where that state has them. The stored handle is
 * dereferenced, so it must not be null.
 */
#include "app/shell_progress.hpp"

#include <string>

#include "shell/events.hpp"

namespace ks::app {

using shell::InstallState;

// Parsing reports no role, percent or total, so all three go out empty.
void ShellProgress::parsing() {
  shell::emit_install_state(*app_, InstallState::Parsing, std::nullopt, std::nullopt, std::nullopt);
}

void ShellProgress::downloading(double percent, std::uint64_t total_bytes) {
  shell::emit_install_state(*app_, InstallState::Downloading, std::nullopt, percent, total_bytes);
}

void ShellProgress::installing(std::string_view role, std::optional<double> percent,
                               std::optional<std::uint64_t> total_bytes) {
  shell::emit_install_state(*app_, InstallState::Installing, std::string(role), percent,
                            total_bytes);
}

}  // namespace ks::app

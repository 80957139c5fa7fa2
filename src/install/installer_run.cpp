/*
 * Ends running copies of the product, then runs the downloaded installer as a silent child and
 * judges how it ended. run_installer_step picks the installer record from the download results,
 * refuses one without an expected digest, hands its file to run_installer and deletes the file
 * once the run is accepted. run_installer builds the switches and, when the install folder is
 * usable, an environment that names it, then waits on the child with no time limit.
 * terminate_running_apps takes its killer and its pause as parameters, so the pass logic can be
 * driven without real processes or sleeps.
 */
#include "install/installer_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "platform/child_process.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "services/processes.hpp"

namespace ks::install {
namespace {

namespace fs = std::filesystem;

// Number of termination passes; only a failure on the last one is returned.
constexpr int kTerminatePasses = 3;
constexpr std::string_view kMediaHelper = "media_handle.exe";
constexpr std::string_view kMediaHelperPathFilter = "native";
constexpr std::uint32_t kAccessViolation = 0xC0000005;

// Whether the install folder can be handed to the child: it exists as anything, or it
// could be created with its parents.
bool prepare_install_dir(std::string_view install_dir) {
  std::error_code ec;
  // If the existence check itself errors it counts as absent and creation is tried; a creation
  // error sends the child to its own default folder instead of failing the install.
  if (fs::exists(fs::path(install_dir), ec)) return true;
  fs::create_directories(fs::path(install_dir), ec);
  if (!ec) return true;
  log::info(log::kMain, "create install dir {} failure {}, use default dir", install_dir,
            ec.message());
  return false;
}

// A downloaded file carries no execute permission of its own.
void make_executable(const fs::path& installer) {
  std::error_code ec;
  // The error code is not checked; if the bit cannot be added, the start of the child reports its
  // own error.
  fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add, ec);
}

std::string exit_status_text(const platform::ChildExit& exit) {
  // A child with no exit code prints "None"; otherwise the code is shown signed, so 4294967295
  // prints "Some(-1)".
  if (!exit.code) return "None";
  return fmt::format("Some({})", static_cast<std::int32_t>(*exit.code));
}

}  // namespace

bool installer_exit_accepted(std::uint32_t code) {
  return code == 0 || code == kAccessViolation;
}

std::string installer_exit_message(std::uint32_t code) {
  return fmt::format("installer exit with {}", static_cast<std::int32_t>(code));
}

Status terminate_running_apps(std::string_view name) {
  return terminate_running_apps(
      name,
      [](std::string_view process, std::optional<std::string_view> filter) {
        return services::terminate_process_by_name(process, filter);
      },
      [](std::chrono::milliseconds pause) { runtime::sleep_for(pause); });
}

Status terminate_running_apps(std::string_view name, const TerminateProcesses& terminate,
                              const Pause& pause) {
  const std::string product = std::string(name) + ".exe";
  for (int pass = 1; pass <= kTerminatePasses; ++pass) {
    const bool deciding = pass == kTerminatePasses;
    log::info(log::kMain, "try {}/3 terminate process {} ", pass, product);
    // On passes 1 and 2 a failed termination is ignored and the next pass tries again; on pass 3
    // the first failure returns kTerminateFailed, and if that is the product, the media helper is
    // not tried.
    if (!terminate(product, std::nullopt) && deciding) return fail(std::string(kTerminateFailed));
    if (!terminate(kMediaHelper, kMediaHelperPathFilter) && deciding) {
      return fail(std::string(kTerminateFailed));
    }
    // The one-second pause follows every pass, the last included, so a full run waits three
    // seconds.
    pause(std::chrono::seconds(1));
  }
  return {};
}

Status run_installer_step(const std::vector<InstalledComponent>& results,
                          std::string_view install_dir, bool create_shortcut) {
  auto installer = std::ranges::find_if(
      results, [](const InstalledComponent& record) { return record.role == kInstallerRole; });
  // Only the first record with the installer role is considered; a later one that has a path is
  // never looked at.
  if (installer == results.end() || !installer->path) {
    return fail(std::string(kRunInstallerFailed));
  }
  // Without an expected digest nothing vouches for the file: it is never run.
  if (installer->md5.empty()) return fail(std::string(kRunInstallerFailed));

  const fs::path file = *installer->path;
  if (auto ran = run_installer(file, install_dir, create_shortcut); !ran) {
    log::error(log::kMain, "Failed to run installer");
    return ran;
  }
  log::info(log::kMain, "installer completed");
  std::error_code ec;
  // The file is removed only after an accepted exit; a removal error is ignored and the step still
  // succeeds.
  if (fs::remove(file, ec) && !ec) log::debug(log::kMain, "Removed installer file");
  return {};
}

Status run_installer(const fs::path& installer, std::string_view install_dir,
                     bool create_shortcut) {
  const std::string_view shortcut = create_shortcut ? "true" : "false";
  const std::vector<std::string> arguments{"/S", fmt::format("/createShortcut={}", shortcut)};
  // The folder variable is set only for a non-empty folder that exists or could be created;
  // otherwise the child gets this process's environment unchanged. The log line below prints the
  // requested folder either way.
  const bool pass_dir = !install_dir.empty() && prepare_install_dir(install_dir);
  const auto environment = pass_dir ? platform::environment_with(kInstallDirVariable, install_dir)
                                    : platform::current_environment();
  log::info(log::kMain, "run installer command: {} /S /createShortcut={}, install dir: {}",
            installer.string(), shortcut, install_dir);

  make_executable(installer);
  auto exit = platform::run_child(installer, arguments, environment);
  if (!exit) return fail(exit.error());
  log::info(log::kMain, "command exit status {}", exit_status_text(*exit));
  // No exit code means the child was ended by a signal, reported with its number and description.
  if (!exit->code) {
    return fail(fmt::format("installer killed by signal {} ({})", exit->signal,
                            platform::signal_description(exit->signal)));
  }
  if (installer_exit_accepted(*exit->code)) return {};
  // Any other code, for example 1, fails with "installer exit with 1".
  return fail(installer_exit_message(*exit->code));
}

}  // namespace ks::install

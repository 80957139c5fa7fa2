#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"

namespace ks::install {

inline constexpr std::string_view kTerminateFailed =
    "terminate exist process failed, please restart your computer";
inline constexpr std::string_view kRunInstallerFailed = "Failed to run installer";
inline constexpr std::string_view kInstallDirVariable = "SLIENT_INSTALLER_DEFINED_DIR";

// Ends processes by executable name, optionally only those whose path holds a filter;
// false when one of them could not be ended.
using TerminateProcesses =
    std::function<bool(std::string_view name, std::optional<std::string_view> path_filter)>;
using Pause = std::function<void(std::chrono::milliseconds)>;

// Ends running copies of the product ("<name>.exe") and its media helper under a
// "native" path in three passes a second apart; only the last pass decides.
Status terminate_running_apps(std::string_view name);
Status terminate_running_apps(std::string_view name, const TerminateProcesses& terminate,
                              const Pause& pause);

// Runs the first "installer" record's file silently and deletes it after a success.
// A record whose download was taken without an expected digest is never run.
Status run_installer_step(const std::vector<InstalledComponent>& results,
                          std::string_view install_dir, bool create_shortcut);

// Runs the installer with "/S" and "/createShortcut=true|false" and judges its exit.
Status run_installer(const std::filesystem::path& installer, std::string_view install_dir,
                     bool create_shortcut);

// Exit codes 0 and 0xC0000005 (the access violation that the installer may end with
// after it has done its work) count as success.
bool installer_exit_accepted(std::uint32_t code);
// "installer exit with {}" with the code as a signed 32-bit number.
std::string installer_exit_message(std::uint32_t code);

}  // namespace ks::install

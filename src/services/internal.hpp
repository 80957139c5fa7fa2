#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_table.hpp"
#include "platform/sessions.hpp"
#include "platform/system_facts.hpp"

// Internal to services/: each service over sources that the caller gives (a process table,
// sessions, folders, a free-space query) and the rules behind it, for the module's own
// files and the tests of its rules. The rest of the program calls the public headers.
namespace ks::services {

// ---- The installation folder (install_dir.cpp) ----

std::string install_dir_under(const std::optional<std::filesystem::path>& program_files,
                              const std::string& name, const std::string& company);

using FreeBytesQuery = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;
Status check_disk_space(const std::filesystem::path& folder, std::uint64_t needed,
                        const FreeBytesQuery& free_bytes);

// ---- The device id (machine_id.cpp) ----

// The largest device-id file that is read; an id is 36 bytes, and a larger file is
// replaced by a fresh id like an unreadable one.
inline constexpr std::size_t kMaxStoredIdBytes = 1024;

// The device id with the folder given; none means there is nowhere to keep the id.
std::string get_machine_id_in(const std::optional<std::filesystem::path>& local_app_data);

// ---- Ending processes (processes.cpp) ----

// terminate_process_by_name over a given process table.
bool terminate_process_by_name(const platform::ProcessTable& table, std::string_view name,
                               std::optional<std::string_view> path_filter);

// ---- The system line (system_info.cpp) ----

std::string system_info_text(const platform::SystemFacts& facts);

// Bytes / 10^9 in the shortest decimal that reads back to the same double, never with
// an exponent and without a trailing ".0".
std::string memory_figure(std::uint64_t bytes);

// ---- The login user's data folder (user_data.cpp) ----

// get_login_user_appdata over given sources of sessions, accounts and this process's
// known folders.
Result<std::filesystem::path> get_login_user_appdata(std::string_view sub_path,
                                                     const platform::SessionSource& sessions,
                                                     const platform::KnownFolders& own_folders);

// The user of the first active session whose user can be read.
std::optional<std::string> get_current_login_username(const platform::SessionSource& sessions);

}  // namespace ks::services

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/known_folders.hpp"
#include "platform/sessions.hpp"

namespace ks::services {

// The roaming data folder of the user of the active session, joined with `sub_path`;
// falls back to this process's own roaming folder. Fails only with
// "Could not find app data directory".
Result<std::filesystem::path> get_login_user_appdata(std::string_view sub_path);

// The same over given sources of sessions, accounts and this process's known folders.
Result<std::filesystem::path> get_login_user_appdata(std::string_view sub_path,
                                                     const platform::SessionSource& sessions,
                                                     const platform::KnownFolders& own_folders);

// The user of the first active session whose user can be read.
std::optional<std::string> get_current_login_username(const platform::SessionSource& sessions);

// Creates the folder with its parents unless something exists at the path.
Result<std::filesystem::path> ensure_dir(std::filesystem::path path);

}  // namespace ks::services

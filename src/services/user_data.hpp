#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ks::services {

// The roaming data folder of the user of the active session, joined with `sub_path`;
// falls back to this process's own roaming folder. Fails only with
// "Could not find app data directory".
Result<std::filesystem::path> get_login_user_appdata(std::string_view sub_path);

// Creates the folder with its parents unless something exists at the path.
Result<std::filesystem::path> ensure_dir(std::filesystem::path path);

}  // namespace ks::services

/*
 * Resolves a data folder for the user of the active session. The session source names the user,
 * its hive list gives that user's data folder, and this process's own known folders are the
 * fallback. The one-argument form supplies the system's sources, and ensure_dir creates a folder
 * chain on demand.
 */
#include "services/user_data.hpp"

#include "runtime/log.hpp"
#include "services/internal.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

// The session user must match an account's name exactly, letter case included.
std::optional<fs::path> app_data_of(const std::string& user,
                                    const platform::SessionSource& sessions) {
  for (const auto& hive : sessions.user_hives()) {
    if (!hive.user_name || *hive.user_name != user) continue;
    // A later account of the same name may still have a data folder.
    if (!hive.app_data) continue;
    return fs::path(*hive.app_data);
  }
  return std::nullopt;
}

Result<fs::path> own_app_data(std::string_view sub_path, const platform::KnownFolders& folders) {
  log::info(log::kUtil, "get_login_user_appdata failed, use default appdata");
  // All three known folders must be found, although only the roaming one is joined with sub_path;
  // this is the lookup's only failure.
  if (!folders.profile || !folders.roaming_app_data || !folders.local_app_data) {
    return fail("Could not find app data directory");
  }
  return *folders.roaming_app_data / sub_path;
}

}  // namespace

std::optional<std::string> get_current_login_username(const platform::SessionSource& sessions) {
  const auto listed = sessions.sessions();
  if (!listed) return std::nullopt;
  for (const auto& session : *listed) {
    // Inactive sessions and sessions without a readable user are passed over, and the first one
    // left wins.
    if (!session.active || !session.user_name) continue;
    log::info(log::kUtil, "current login user: {}", *session.user_name);
    return session.user_name;
  }
  return std::nullopt;
}

Result<fs::path> get_login_user_appdata(std::string_view sub_path,
                                        const platform::SessionSource& sessions,
                                        const platform::KnownFolders& own_folders) {
  const auto user = get_current_login_username(sessions);
  if (!user) {
    log::info(log::kUtil, "get_current_login_username failed");
    return own_app_data(sub_path, own_folders);
  }
  if (auto app_data = app_data_of(*user, sessions)) return *app_data / sub_path;
  return own_app_data(sub_path, own_folders);
}

Result<fs::path> get_login_user_appdata(std::string_view sub_path) {
  return get_login_user_appdata(sub_path, platform::system_session_source(),
                                platform::known_folders());
}

Result<fs::path> ensure_dir(fs::path path) {
  std::error_code ec;
  // Anything already at the path, including a plain file, is returned unchanged.
  if (fs::exists(path, ec)) return path;
  // A false result with no error code means the folder appeared meanwhile, which counts as
  // success.
  if (!fs::create_directories(path, ec) && ec) return fail_code(ec);
  return path;
}

}  // namespace ks::services

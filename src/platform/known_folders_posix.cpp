/*
 * Works out the installer's per-user folders and its program folder from environment variables,
 * with the password database as the last source for the home folder. known_folders resolves the
 * profile first because both data folders fall back to subfolders of it, so an absent home leaves
 * them absent as well unless a variable names them.
 */
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/environment.hpp"
#include "platform/known_folders.hpp"

namespace ks::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> folder_from_env(const char* name) {
  auto value = env_value(name, EnvRule::NonEmptyText);
  if (!value) return std::nullopt;
  return fs::path(*value);
}

// The XDG base-directory rules ignore relative values.
std::optional<fs::path> xdg_folder(const char* name) {
  auto folder = folder_from_env(name);
  if (folder && folder->is_absolute()) return folder;
  return std::nullopt;
}

std::optional<fs::path> account_home() {
  // An entry larger than this buffer makes getpwuid_r fail with ERANGE, which yields nothing
  // rather than a retry with more room.
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  // Looks up the effective user, whose files this process writes; a missing entry or an empty home
  // counts as unknown.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

std::optional<fs::path> home_folder() {
  if (auto home = folder_from_env("HOME")) return home;
  return account_home();
}

std::optional<fs::path> under_home(const std::optional<fs::path>& home, const char* sub) {
  if (!home) return std::nullopt;
  return *home / sub;
}

}  // namespace

KnownFolders known_folders() {
  KnownFolders folders;
  folders.profile = home_folder();
  folders.roaming_app_data = folder_from_env("APPDATA");
  if (!folders.roaming_app_data) folders.roaming_app_data = xdg_folder("XDG_CONFIG_HOME");
  if (!folders.roaming_app_data) folders.roaming_app_data = under_home(folders.profile, ".config");
  folders.local_app_data = folder_from_env("LOCALAPPDATA");
  if (!folders.local_app_data) folders.local_app_data = xdg_folder("XDG_DATA_HOME");
  if (!folders.local_app_data) folders.local_app_data = under_home(folders.profile, ".local/share");
  return folders;
}

std::optional<fs::path> program_files_folder() {
  if (auto folder = folder_from_env("PROGRAMFILES")) return folder;
  // Always a value, so on POSIX callers never see this folder absent.
  return fs::path("/opt");
}

}  // namespace ks::platform

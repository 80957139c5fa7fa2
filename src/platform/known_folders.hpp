#pragma once

#include <filesystem>
#include <optional>

namespace ks::platform {

// The folders the installer keeps per-user data in. On POSIX the Windows variable
// names are honoured first, so that a test or a user can point them elsewhere:
//   roaming data   APPDATA,      else $XDG_CONFIG_HOME, else ~/.config
//   local data     LOCALAPPDATA, else $XDG_DATA_HOME,   else ~/.local/share
//   profile        $HOME, else the account's home from the password database
// An unset, empty or non-UTF-8 variable counts as absent; XDG values must be absolute.
struct KnownFolders {
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> roaming_app_data;
  std::optional<std::filesystem::path> local_app_data;
};

KnownFolders known_folders();

// Where programs are installed: PROGRAMFILES, else /opt (the system's place for add-on
// application packages).
std::optional<std::filesystem::path> program_files_folder();

}  // namespace ks::platform

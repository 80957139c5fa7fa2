// The Linux counterparts of the session list and the loaded user hives:
// - a session is active when it is the active graphical session: logind's ACTIVE=1 with
//   a graphical TYPE, or, on systems without logind, a utmp user record whose line or
//   host names an X display (":0");
// - the accounts are the local ones of the passwd file; an account's roaming data folder
//   is "<home>/.config", known only when the home folder exists.

#include <pwd.h>
#include <utmpx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/sessions.hpp"

namespace ks::platform {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> read_key_values(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || line.starts_with('#')) continue;
    values.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

bool is_graphical(std::string_view type) {
  return type == "x11" || type == "wayland" || type == "mir";
}

// Session files are named by session id; logind also keeps "<id>.ref" pipes beside them.
std::optional<std::vector<Session>> logind_sessions(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find('.') != std::string::npos) continue;
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  if (ec) return std::nullopt;
  std::ranges::sort(files);
  std::vector<Session> sessions;
  for (const auto& file : files) {
    auto values = read_key_values(file);
    Session session;
    session.active = values["ACTIVE"] == "1" && is_graphical(values["TYPE"]);
    if (auto user = values.find("USER"); user != values.end()) session.user_name = user->second;
    sessions.push_back(std::move(session));
  }
  return sessions;
}

template <std::size_t N>
std::string fixed_field(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

// The utmpx reader keeps one process-wide cursor.
std::mutex g_utmp_mutex;

std::optional<std::vector<Session>> utmp_sessions(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::lock_guard lock(g_utmp_mutex);
  if (::utmpxname(file.c_str()) != 0) return std::nullopt;
  ::setutxent();
  std::vector<Session> sessions;
  while (const utmpx* record = ::getutxent()) {
    if (record->ut_type != USER_PROCESS) continue;
    Session session;
    session.active = record->ut_line[0] == ':' || record->ut_host[0] == ':';
    session.user_name = fixed_field(record->ut_user);
    sessions.push_back(std::move(session));
  }
  ::endutxent();
  return sessions;
}

UserHive hive_of(const passwd& account) {
  UserHive hive;
  if (account.pw_name != nullptr) hive.user_name = account.pw_name;
  std::error_code ec;
  if (account.pw_dir != nullptr && account.pw_dir[0] != '\0' &&
      fs::is_directory(account.pw_dir, ec)) {
    hive.app_data = (fs::path(account.pw_dir) / ".config").string();
  }
  return hive;
}

}  // namespace

PosixSessionSource::PosixSessionSource(PosixSessionFiles files) : files_(std::move(files)) {}

std::optional<std::vector<Session>> PosixSessionSource::sessions() const {
  std::error_code ec;
  if (fs::is_directory(files_.logind_sessions, ec)) return logind_sessions(files_.logind_sessions);
  return utmp_sessions(files_.utmp);
}

std::vector<UserHive> PosixSessionSource::user_hives() const {
  std::vector<UserHive> hives;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(files_.passwd.c_str(), "re"), std::fclose);
  if (!file) return hives;
  // fgetpwent reads only the given file, never the wider name services.
  while (const passwd* account = ::fgetpwent(file.get())) hives.push_back(hive_of(*account));
  return hives;
}

const SessionSource& system_session_source() {
  static const PosixSessionSource source;
  return source;
}

}  // namespace ks::platform

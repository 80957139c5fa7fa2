#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ks::platform {

// One login session as the system lists it.
struct Session {
  // The session that owns the screen: the active graphical session on POSIX.
  bool active = false;
  // Absent when the system would not tell the session's user.
  std::optional<std::string> user_name;
};

// One account whose per-user data the installer may write to: its login name and its
// roaming data folder (on POSIX a local account and its home's config folder). Either
// is absent when it cannot be read.
struct UserHive {
  std::optional<std::string> user_name;
  std::optional<std::string> app_data;
};

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // The sessions in the system's order; none when they cannot be listed.
  virtual std::optional<std::vector<Session>> sessions() const = 0;
  // The accounts in the system's order.
  virtual std::vector<UserHive> user_hives() const = 0;
};

// Where the POSIX source reads: logind's session files when that folder exists, else the
// utmp login records; the accounts from a passwd-format file.
struct PosixSessionFiles {
  std::filesystem::path logind_sessions = "/run/systemd/sessions";
  std::filesystem::path utmp = "/var/run/utmp";
  std::filesystem::path passwd = "/etc/passwd";
};

class PosixSessionSource final : public SessionSource {
 public:
  explicit PosixSessionSource(PosixSessionFiles files = {});
  std::optional<std::vector<Session>> sessions() const override;
  std::vector<UserHive> user_hives() const override;

 private:
  PosixSessionFiles files_;
};

const SessionSource& system_session_source();

}  // namespace ks::platform

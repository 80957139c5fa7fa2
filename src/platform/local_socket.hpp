#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "platform/file.hpp"

namespace ks::platform {

// The current user's id as text, for names that must differ from account to account.
std::string current_user_id();

// One end of a stream connection between two processes of this machine.
class LocalConnection {
 public:
  explicit LocalConnection(File socket) : socket_(std::move(socket)) {}

  // Whether the process at the other end runs as this process's user.
  bool peer_is_this_user() const;
  // Sends all of `data`; false on any failure. A peer that went away raises no signal.
  bool send_all(std::string_view data);
  // What arrives before the first NUL byte, the end of the stream, `limit` bytes or a
  // pause longer than `patience`, whichever comes first.
  std::string read_message(std::size_t limit, std::chrono::seconds patience);

 private:
  File socket_;
};

// A listening socket bound to a name of the machine's abstract socket namespace. The
// name carries no permissions and vanishes with the socket, so a crashed holder leaves
// nothing behind.
class LocalListener {
 public:
  // Binds `name` and listens; nothing when another socket holds the name already.
  static Result<std::optional<LocalListener>> bind(std::string_view name);

  // Waits for the next connection; nothing once stop() was called or waiting failed.
  std::optional<LocalConnection> accept_next();
  // Ends the wait of accept_next, on any thread, for good.
  void stop();

 private:
  LocalListener(File listening, File wake_read, File wake_write);

  File listening_;
  File wake_read_;
  File wake_write_;
};

// Connects to the listener at `name`; nothing when none accepts there (nothing bound, or
// bound and not listening yet).
Result<std::optional<LocalConnection>> connect_local(std::string_view name);

}  // namespace ks::platform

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

// One message read by LocalConnection::read_message.
struct LocalMessage {
  // The first bytes before the message's end, at most the reader's limit of them.
  std::string text;
  // How many bytes came before the end, those past the limit (read and dropped) included.
  std::size_t length = 0;
  // Whether the message's NUL byte came in time; when not, the peer was too slow, hung up
  // before it, or the connection failed, and `text` is only a beginning.
  bool ended = false;
};

// One end of a stream connection between two processes of this machine.
class LocalConnection {
 public:
  explicit LocalConnection(File socket) : socket_(std::move(socket)) {}

  // Whether the process at the other end runs as this process's user.
  bool peer_is_this_user() const;
  // Sends all of `data` within `patience`, or fails with the reason. A peer that went away
  // raises no signal.
  Status send_all(std::string_view data, std::chrono::milliseconds patience);
  // Reads up to the first NUL byte, for at most `patience` in all, keeping at most `limit`
  // bytes: a longer message is read to its NUL byte all the same, so its sender's writes
  // succeed, and what lies past the limit is dropped as it arrives. A message is whole only
  // with its NUL byte: the end of the stream before it leaves the message unfinished.
  LocalMessage read_message(std::size_t limit, std::chrono::milliseconds patience);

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

// Connects to the listener at `name` within `patience`; nothing when it is refused (nothing
// bound, or bound and not listening yet). A listener whose queue stays full fails.
Result<std::optional<LocalConnection>> connect_local(std::string_view name,
                                                     std::chrono::milliseconds patience);

}  // namespace ks::platform

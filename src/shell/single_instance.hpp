#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "platform/local_socket.hpp"

namespace ks::shell {

// What a second start hands to the running instance: its working directory and its
// arguments, program path first.
struct Handover {
  std::string cwd;
  std::vector<std::string> args;
};

// The most a hand-over holds before its NUL byte; a longer one is not one of ours. The
// holder reads it to its NUL byte all the same, so that its sender's write succeeds and
// that start ends, and drops it with a warning.
inline constexpr std::size_t kMaxHandoverBytes = 1 << 20;

// How long each end of a hand-over waits for the other. The defaults serve the program;
// tests shorten them.
struct HandoverPatience {
  // The holder, for the whole hand-over of one peer: a peer that sends for ever, or too
  // slowly, is cut off and dropped, so it holds up later hand-overs no longer than this.
  std::chrono::milliseconds reading{5000};
  // A second start, to connect, and again to have all of its hand-over taken.
  std::chrono::milliseconds sending{10000};
};

// "cwd|arg0|arg1..." followed by a NUL byte.
std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args);
// Splits at every "|": an argument holding "|" arrives as several.
Handover decode_handover(std::string_view text);

// The line the running instance prints for a hand-over (with its line feed). Each argument
// shows the password of an address in it masked, as the log's "args" line does.
std::string second_instance_line(std::string_view product_name, const Handover& handover);

// The guard's socket name for this user: the key, "-" and the effective user id. Every
// account has a guard of its own, as every session has on Windows.
std::string instance_name(std::string_view key);

// The first instance's end of the guard: an abstract Unix socket with the instance name.
// It takes hand-overs only from processes of the same user. They are read on a thread
// of the guard, one peer after another, and passed to the callback there; the caller
// moves them onto the thread it wants. A hand-over that is too long, or whose NUL byte
// does not come in time (its sender is too slow, or hangs up before it: a start cut off in
// the middle of its arguments), is dropped with a warning instead.
class InstanceGuard {
 public:
  using OnHandover = std::function<void(Handover)>;

  InstanceGuard(platform::LocalListener listener, OnHandover on_handover,
                std::chrono::milliseconds reading_patience);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

 private:
  void serve();

  platform::LocalListener listener_;
  OnHandover on_handover_;
  std::chrono::milliseconds reading_patience_;
  std::thread serving_;
};

// This process handed over to the running instance and should end with exit code 0.
struct HandedOver {};
// Another process holds the name but is no running instance of this user's (it refuses
// connections for a while, or it runs as another user); this one runs unguarded.
struct Unguarded {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, HandedOver, Unguarded>;

// Becomes this user's instance for `key`, or hands `message` (see encode_handover) to
// the one that already is. When that instance accepts the connection but does not take
// all of the message in time (it cuts it off, or its queue stays full), this start fails
// with the reason: it must not run beside an instance that is alive.
Result<InstanceClaim> claim_single_instance(std::string_view key, const std::string& message,
                                            InstanceGuard::OnHandover on_handover,
                                            HandoverPatience patience = {});

}  // namespace ks::shell

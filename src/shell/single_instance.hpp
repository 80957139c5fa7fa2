#pragma once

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

// "cwd|arg0|arg1..." followed by a NUL byte.
std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args);
// Splits at every "|": an argument holding "|" arrives as several.
Handover decode_handover(std::string_view text);

// The line the running instance prints for a hand-over (with its line feed).
std::string second_instance_line(std::string_view product_name, const Handover& handover);

// The guard's socket name for this user: the key, "-" and the effective user id. Every
// account has a guard of its own, as every session has on Windows.
std::string instance_name(std::string_view key);

// The first instance's end of the guard: an abstract Unix socket with the instance name.
// It takes hand-overs only from processes of the same user. They are read on a thread
// of the guard and passed to the callback there; the caller moves them onto the thread
// it wants.
class InstanceGuard {
 public:
  using OnHandover = std::function<void(Handover)>;

  InstanceGuard(platform::LocalListener listener, OnHandover on_handover);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

 private:
  void serve();

  platform::LocalListener listener_;
  OnHandover on_handover_;
  std::thread serving_;
};

// This process handed over to the running instance and should end with exit code 0.
struct HandedOver {};
// Another process holds the name but did not take the hand-over (it does not accept in
// time, or it runs as another user); this one runs unguarded.
struct Unguarded {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, HandedOver, Unguarded>;

// Becomes this user's instance for `key`, or hands `message` (see encode_handover) to
// the one that already is.
Result<InstanceClaim> claim_single_instance(std::string_view key, const std::string& message,
                                            InstanceGuard::OnHandover on_handover);

}  // namespace ks::shell

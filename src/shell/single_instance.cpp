#include "shell/single_instance.hpp"

#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/quoting.hpp"

namespace ks::shell {
namespace {

// A hand-over is a command line; anything longer is not one of ours.
constexpr std::size_t kMaxHandoverBytes = 1 << 20;
constexpr int kConnectAttempts = 20;
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(10);
// A peer that connects and sends nothing must not stall later hand-overs for long.
constexpr auto kHandoverPatience = std::chrono::seconds(2);

// Abstract names carry no permissions: any account may bind or connect to any of them.
// So the name is per user, and each end checks that the other runs as this user.
Result<bool> hand_over(std::string_view name, const std::string& message) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    auto connection = platform::connect_local(name);
    if (!connection) return fail(connection.error());
    if (*connection) {
      // Another account holding this user's name learns nothing and blocks nothing.
      return (*connection)->peer_is_this_user() && (*connection)->send_all(message);
    }
    // Refused: the holder has bound the name but does not listen yet.
    std::this_thread::sleep_for(kConnectRetryDelay);
  }
  return false;
}

}  // namespace

std::string instance_name(std::string_view key) {
  return fmt::format("{}-{}", key, platform::current_user_id());
}

std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = cwd;
  for (const auto& arg : args) {
    text += '|';
    text += arg;
  }
  text.push_back('\0');
  return text;
}

Handover decode_handover(std::string_view text) {
  Handover out;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    std::size_t bar = text.find('|', start);
    std::string piece(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (first) {
      out.cwd = std::move(piece);
      first = false;
    } else {
      out.args.push_back(std::move(piece));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string second_instance_line(std::string_view product_name, const Handover& handover) {
  return fmt::format("{}, {}, {}\n", product_name, quote_list(handover.args), handover.cwd);
}

InstanceGuard::InstanceGuard(platform::LocalListener listener, OnHandover on_handover)
    : listener_(std::move(listener)), on_handover_(std::move(on_handover)) {
  serving_ = std::thread([this] { serve(); });
}

InstanceGuard::~InstanceGuard() {
  listener_.stop();
  if (serving_.joinable()) serving_.join();
}

void InstanceGuard::serve() {
  while (auto peer = listener_.accept_next()) {
    if (!peer->peer_is_this_user()) continue;
    std::string text = peer->read_message(kMaxHandoverBytes, kHandoverPatience);
    if (on_handover_) on_handover_(decode_handover(text));
  }
}

Result<InstanceClaim> claim_single_instance(std::string_view key, const std::string& message,
                                            InstanceGuard::OnHandover on_handover) {
  const std::string name = instance_name(key);
  auto listener = platform::LocalListener::bind(name);
  if (!listener) return fail(listener.error());
  if (*listener) {
    return InstanceClaim(
        std::make_unique<InstanceGuard>(std::move(**listener), std::move(on_handover)));
  }
  auto sent = hand_over(name, message);
  if (!sent) return fail(sent.error());
  if (*sent) return InstanceClaim(HandedOver{});
  return InstanceClaim(Unguarded{});
}

}  // namespace ks::shell

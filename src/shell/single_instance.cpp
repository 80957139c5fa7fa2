#include "shell/single_instance.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/quoting.hpp"
#include "runtime/log.hpp"
#include "url/masking.hpp"

namespace ks::shell {
namespace {

constexpr int kClaimAttempts = 20;
constexpr auto kRetryDelay = std::chrono::milliseconds(10);

// Abstract names carry no permissions: any account may bind or connect to any of them.
// So the name is per user, and each end checks that the other runs as this user. Nothing
// when the connection is refused.
Result<std::optional<InstanceClaim>> hand_over(std::string_view name, const std::string& message,
                                               std::chrono::milliseconds patience) {
  auto connection = platform::connect_local(name, patience);
  if (!connection) return fail(connection.error());
  if (!*connection) return std::nullopt;
  // Another account holding this user's name learns nothing and blocks nothing.
  if (!(*connection)->peer_is_this_user()) return InstanceClaim(Unguarded{});
  if (auto sent = (*connection)->send_all(message, patience); !sent) return fail(sent.error());
  return InstanceClaim(HandedOver{});
}

// The hand-over a peer's message holds, or nothing (with a warning) when it is none.
std::optional<Handover> handover_in(const platform::LocalMessage& message) {
  if (!message.ended) {
    log::warn(log::kMain, "dropped an unfinished hand-over of {} bytes", message.length);
    return std::nullopt;
  }
  if (message.length > kMaxHandoverBytes) {
    log::warn(log::kMain, "dropped a hand-over of {} bytes, more than the {} one may hold",
              message.length, kMaxHandoverBytes);
    return std::nullopt;
  }
  return decode_handover(message.text);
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
  std::vector<std::string> shown;
  shown.reserve(handover.args.size());
  for (const auto& arg : handover.args) shown.push_back(url::argument_without_password(arg));
  return fmt::format("{}, {}, {}\n", product_name, quote_list(shown), handover.cwd);
}

InstanceGuard::InstanceGuard(platform::LocalListener listener, OnHandover on_handover,
                             std::chrono::milliseconds reading_patience)
    : listener_(std::move(listener)),
      on_handover_(std::move(on_handover)),
      reading_patience_(reading_patience) {
  serving_ = std::thread([this] { serve(); });
}

InstanceGuard::~InstanceGuard() {
  listener_.stop();
  if (serving_.joinable()) serving_.join();
}

void InstanceGuard::serve() {
  while (auto peer = listener_.accept_next()) {
    if (!peer->peer_is_this_user()) continue;
    auto handover = handover_in(peer->read_message(kMaxHandoverBytes, reading_patience_));
    if (handover && on_handover_) on_handover_(std::move(*handover));
  }
}

Result<InstanceClaim> claim_single_instance(std::string_view key, const std::string& message,
                                            InstanceGuard::OnHandover on_handover,
                                            HandoverPatience patience) {
  const std::string name = instance_name(key);
  std::optional<Error> not_taken;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    auto listener = platform::LocalListener::bind(name);
    if (!listener) return fail(listener.error());
    if (*listener) {
      return InstanceClaim(std::make_unique<InstanceGuard>(
          std::move(**listener), std::move(on_handover), patience.reading));
    }
    // The name is still held after the holder failed the hand-over: it is alive.
    if (not_taken) return fail(*not_taken);
    auto outcome = hand_over(name, message, patience.sending);
    if (!outcome) {
      // One more bind tells a holder that ended meanwhile from one that is alive.
      not_taken = Error(fmt::format("the running instance did not take the hand-over: {}",
                                    outcome.error().message()));
      continue;
    }
    if (*outcome) return std::move(**outcome);
    // Refused: the holder has bound the name and does not listen yet, or has just ended.
    std::this_thread::sleep_for(kRetryDelay);
  }
  if (not_taken) return fail(*not_taken);
  return InstanceClaim(Unguarded{});
}

}  // namespace ks::shell

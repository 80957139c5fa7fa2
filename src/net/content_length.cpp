#include "net/http_client.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace ks::net {
namespace {

enum class Sign { None, Plus, Minus };

struct Decimal {
  Sign sign = Sign::None;
  std::uint64_t magnitude = 0;
};

// One "+" or "-" at most, then one digit or more and nothing else, the digits' value
// within 64 bits. Neither reading takes blanks: the client trimmed the header's value.
std::optional<Decimal> scan_decimal(std::string_view text) {
  Decimal decimal;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    decimal.sign = text.front() == '+' ? Sign::Plus : Sign::Minus;
    text.remove_prefix(1);
  }
  // from_chars of an unsigned number takes no sign of its own, so a second one fails.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), decimal.magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return decimal;
}

}  // namespace

std::optional<std::uint64_t> plain_decimal_length(std::string_view value) {
  const auto decimal = scan_decimal(value);
  if (!decimal || decimal->sign != Sign::None) return std::nullopt;
  return decimal->magnitude;
}

std::optional<std::int64_t> signed_decimal_length(std::string_view value) {
  const auto decimal = scan_decimal(value);
  if (!decimal) return std::nullopt;
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (decimal->sign != Sign::Minus) {
    if (decimal->magnitude > kLargest) return std::nullopt;
    return static_cast<std::int64_t>(decimal->magnitude);
  }
  if (decimal->magnitude > kLargest + 1) return std::nullopt;
  // The magnitude of the smallest value has no positive counterpart: negate in unsigned.
  return static_cast<std::int64_t>(0 - decimal->magnitude);
}

}  // namespace ks::net

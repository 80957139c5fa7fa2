/*
 * Parses a Content-Range value front to back with take_ helpers, each of which advances the view
 * only when it succeeds.
 */
#include "download/content_range.hpp"

#include <charconv>

namespace ks::download {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of decimal digits; fails on an empty run or a value beyond 64 bits.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
  // from_chars reports out-of-range past 64 bits, so an overlong digit run fails instead of
  // wrapping.
  if (ec != std::errc{} || end != text.data() + digits) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool take_literal(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool take_unit(std::string_view& text) {
  constexpr std::string_view kUnit = "bytes";
  if (text.size() < kUnit.size()) return false;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    const char c = text[i];
    // ASCII-only lowering makes the unit case-insensitive: "BYTES 0-9/10" parses.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kUnit[i]) return false;
  }
  text.remove_prefix(kUnit.size());
  return true;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
  if (!take_unit(text) || !take_literal(text, ' ')) return std::nullopt;
  const auto first = take_number(text);
  if (!first || !take_literal(text, '-')) return std::nullopt;
  const auto last = take_number(text);
  // "bytes 5-4/10" fails here because FIRST exceeds LAST.
  if (!last || *first > *last || !take_literal(text, '/')) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  // Only a lone "*" means unknown length; "*x" goes on to take_number and fails.
  if (text == "*") return range;
  const auto length = take_number(text);
  // Nothing may trail and the length must exceed LAST: "bytes 0-99/200" gives 0, 99, 200, while
  // "bytes 0-99/99" fails.
  if (!length || !text.empty() || *length <= *last) return std::nullopt;
  range.complete_length = length;
  return range;
}

}  // namespace ks::download

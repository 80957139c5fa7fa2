#pragma once

// Case and hex digits of protocol text (header names, schemes, file extensions, escapes).
// Only the bytes A-Z, a-z and 0-9 take part: unlike <cctype>, nothing here depends on the
// locale the program runs in, and bytes of UTF-8 sequences always stay as they are.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace ks {

constexpr bool is_ascii_alpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII upper-case letters lowered; every other byte stays.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Equal length and equal bytes, letters A to Z matched regardless of case.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  // A shorter text keeps its own length and so cannot be equal.
  return equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The value of a hexadecimal digit of either case; nothing for any other byte.
constexpr std::optional<unsigned> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace ks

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

// The sets of blank bytes that protocol texts trim, named as the web's standards name them.
enum class Blanks {
  HttpTabOrSpace,   // space and tab: around the items of a header's comma-separated list
  HttpWhitespace,   // space, tab, CR and LF: around header lines, values and parameters
  AsciiWhitespace,  // space, tab, LF, FF and CR: around an encoding label
};

constexpr bool is_blank(char c, Blanks set) {
  switch (set) {
    case Blanks::HttpTabOrSpace:
      return c == ' ' || c == '\t';
    case Blanks::HttpWhitespace:
      return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    case Blanks::AsciiWhitespace:
      return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  }
  return false;
}

// The text without the blanks of `set` at either end; a text of blanks only becomes empty.
constexpr std::string_view trim_blanks(std::string_view text, Blanks set) {
  while (!text.empty() && is_blank(text.front(), set)) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back(), set)) text.remove_suffix(1);
  return text;
}

// The value of a hexadecimal digit of either case; nothing for any other byte.
constexpr std::optional<unsigned> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace ks

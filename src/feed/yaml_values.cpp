/*
 * Turns YAML nodes into the words a strict deserializer's errors use. scalar_text recovers a null
 * word's spelling by re-reading the source text at the node's mark. describe_value names a node's
 * kind by testing plain text against integer, float and bool syntax in that order. read_u64
 * accepts only plain or int-tagged integers within unsigned 64-bit range. A node counts as plain
 * by its "?" tag, so quoted text is always treated as a string.
 */
#include "feed/internal.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <limits>
#include <optional>

#include "core/ascii.hpp"

namespace ks::feed::yaml {
namespace {

// A scalar carrying this explicit tag is read as an integer just as a plain one is.
constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";

// yaml-cpp gives untagged plain scalars the non-specific tag "?" and quoted ones "!". Only the
// former are resolved as numbers or booleans.
bool is_plain(const YAML::Node& node) {
  return node.Tag() == "?";
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a plain word ends: a blank, a flow indicator, a comment or the end of the text.
bool ends_plain_word(std::string_view rest) {
  if (rest.empty()) return true;
  char c = rest.front();
  return is_blank(c) || c == ',' || c == ']' || c == '}' || c == '#';
}

// Skips the anchor and tag that may stand in front of a node, and the blanks around them.
std::size_t skip_node_properties(std::string_view source, std::size_t pos) {
  for (;;) {
    while (pos < source.size() && is_blank(source[pos])) ++pos;
    // Anything other than an anchor "&" or tag "!" is the node itself. Each property is skipped as
    // one word with no blanks, so "&a !!null null" reaches "null" after two rounds.
    if (pos >= source.size() || (source[pos] != '&' && source[pos] != '!')) return pos;
    while (pos < source.size() && !is_blank(source[pos])) ++pos;
  }
}

// True when the word at `pos` is followed by ": " and so is the next key, which means the
// null node before it was an empty value.
bool followed_by_key_colon(std::string_view source, std::size_t pos) {
  while (pos < source.size() && (source[pos] == ' ' || source[pos] == '\t')) ++pos;
  if (pos >= source.size() || source[pos] != ':') return false;
  return pos + 1 == source.size() || is_blank(source[pos + 1]) || source[pos + 1] == ',';
}

std::string null_text(const YAML::Node& node, std::string_view source) {
  const YAML::Mark mark = node.Mark();
  // Without a usable mark there is nothing to look up, and the value is given as empty text.
  if (mark.is_null() || mark.pos < 0) return {};
  std::size_t pos = skip_node_properties(source, static_cast<std::size_t>(mark.pos));
  if (pos >= source.size()) return {};
  static constexpr std::array<std::string_view, 4> kNullWords = {"null", "Null", "NULL", "~"};
  std::string_view rest = source.substr(pos);
  for (std::string_view word : kNullWords) {
    // The word must end where a plain word ends, so "nullable" is not taken for "null".
    if (!rest.starts_with(word) || !ends_plain_word(rest.substr(word.size()))) continue;
    // An empty value's mark can land on the next key. In "a:\n~: 1" the "~" found belongs to that
    // key, so the value stays empty text.
    if (followed_by_key_colon(source, pos + word.size())) return {};
    return std::string(word);
  }
  return {};
}

// Sign and magnitude are kept apart so "-0" and out-of-range numbers can still be reported. Once
// any digit overflows, overflow stays set while magnitude keeps wrapping.
struct IntegerSyntax {
  bool negative = false;
  bool overflow = false;
  std::uint64_t magnitude = 0;
};

// YAML integers of the core schema ("+12", "-3", "0x1F", "0o17"), with the "0b" form
// that common readers add. Nothing when the text is no integer at all.
std::optional<IntegerSyntax> parse_integer(std::string_view text) {
  IntegerSyntax out;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    out.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  // Requires size > 2, so a bare "0x" is read as decimal and then rejected at "x", not taken as an
  // empty hex number.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    auto digit = hex_digit_value(c);
    // A digit at or above the base, as "9" in "0o19", makes the whole text no integer.
    if (!digit || *digit >= base) return std::nullopt;
    // The check runs before multiplying. For 18446744073709551616 the magnitude before its last
    // digit is 1844674407370955161, which exceeds (max - 6) / 10 = 1844674407370955160, so
    // overflow is set.
    if (out.magnitude > (kMax - *digit) / base) out.overflow = true;
    out.magnitude = out.magnitude * base + *digit;
  }
  return out;
}

bool is_float_text(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kSpecial = {".inf",  ".Inf",  ".INF",  "+.inf",
                                                                "+.Inf", "+.INF", "-.inf", "-.Inf",
                                                                "-.INF", ".nan",  ".NaN",  ".NAN"};
  for (auto word : kSpecial) {
    if (text == word) return true;
  }
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  bool has_dot = i < text.size() && text[i] == '.';
  if (has_dot) {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++frac_digits;
  }
  // A digit is needed on at least one side of the dot: "1." and ".5" pass, "." and "+" fail.
  if (int_digits + frac_digits == 0) return false;
  bool has_exponent = i < text.size() && (text[i] == 'e' || text[i] == 'E');
  if (has_exponent) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // "12" has neither dot nor exponent and is not a float. "1e5" is.
  return i == text.size() && (has_dot || has_exponent);
}

bool is_bool_text(std::string_view text) {
  return text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
         text == "FALSE";
}

std::string integer_text(const IntegerSyntax& value, std::string_view written) {
  // An overflowing number is shown as written, since its wrapped magnitude means nothing.
  // Otherwise "-0" prints as "0" and "+0x1F" as "31".
  if (value.overflow) return std::string(written);
  return fmt::format("{}{}", value.negative && value.magnitude != 0 ? "-" : "", value.magnitude);
}

std::string describe_scalar(const YAML::Node& node) {
  const std::string& text = node.Scalar();
  // Integer is tried before float and bool. A quoted "12" has neither tag and ends as string "12".
  if (is_plain(node) || node.Tag() == kIntTag) {
    if (auto value = parse_integer(text))
      return fmt::format("integer `{}`", integer_text(*value, text));
  }
  if (is_plain(node)) {
    if (is_float_text(text)) return fmt::format("floating point `{}`", text);
    if (is_bool_text(text)) return fmt::format("boolean `{}`", text);
  }
  return fmt::format("string \"{}\"", text);
}

}  // namespace

std::string scalar_text(const YAML::Node& node, std::string_view source) {
  if (node.IsNull()) return null_text(node, source);
  return node.Scalar();
}

std::string describe_value(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      return "map";
    case YAML::NodeType::Sequence:
      return "sequence";
    case YAML::NodeType::Scalar:
      return describe_scalar(node);
    default:
      // Null and undefined nodes both land here.
      return "unit value";
  }
}

Result<std::uint64_t> read_u64(const YAML::Node& node) {
  if (node.IsScalar() && (is_plain(node) || node.Tag() == kIntTag)) {
    if (auto value = parse_integer(node.Scalar())) {
      // Negative zero is accepted as 0. "-1" and any overflow fail as an invalid value, while
      // floats, booleans, strings and non-scalars fail as an invalid type.
      if (!value->overflow && (!value->negative || value->magnitude == 0)) return value->magnitude;
      return fail(fmt::format("invalid value: integer `{}`, expected u64",
                              integer_text(*value, node.Scalar())));
    }
  }
  return fail(fmt::format("invalid type: {}, expected u64", describe_value(node)));
}

}  // namespace ks::feed::yaml

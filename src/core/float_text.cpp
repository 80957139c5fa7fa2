/*
 * Formats a double in its shortest round-trip form. std::to_chars gives scientific digits,
 * shortest_digits splits them into sign, digit string and point position, and shortest_float_text
 * places the point as integral, fixed or exponent text.
 */
#include "core/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace ks {
namespace {

struct DecimalDigits {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros
  int point = 0;       // position of the decimal point relative to the first digit
};

// Splits the shortest round-trip scientific form ("-1.25e+03") into digits and point.
DecimalDigits shortest_digits(double value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  DecimalDigits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // from_chars does not accept a leading "+", so it is skipped; a "-" is parsed.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  for (char c : mantissa) {
    if (c != '.') out.digits.push_back(c);
  }
  // Scientific text has one digit before its point, so "1.25e+03" gives point 4.
  out.point = exponent + 1;
  return out;
}

}  // namespace

std::string shortest_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  DecimalDigits d = shortest_digits(value);
  const int length = static_cast<int>(d.digits.size());
  const int point = d.point;
  std::string out = d.negative ? "-" : "";
  // 1e15 gives digits "1" and point 16, so it becomes "1000000000000000.0"; 1e16 has point 17 and
  // falls through to "1e16".
  if (0 <= point - length && point <= 16) {
    // Integral: digits, zeros up to the point, then ".0".
    out += d.digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (0 < point && point <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(point)) + "." +
           d.digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    // 1e-5 has point -4 and becomes "0.00001"; 1e-6 has point -5 and takes the exponent form
    // "1e-6".
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + d.digits;
  } else if (length == 1) {
    out += d.digits + "e" + std::to_string(point - 1);
  } else {
    out += d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return out;
}

}  // namespace ks

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/ascii.hpp"
#include "platform/utf8.hpp"
#include "shell/pages.hpp"

namespace ks::shell {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

// The UTF-16 code unit of a "\uXXXX" escape starting at `at`; nothing when there is none.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    auto digit = hex_digit_value(text[i]);
    if (!digit) return std::nullopt;
    unit = unit * 16 + *digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string well_formed_page_message(std::string_view message) {
  // A page string may hold a lone UTF-16 surrogate, which JSON.stringify writes as a
  // "\ud800" escape that a strict JSON reader refuses; the call would then never be
  // answered. Such an escape stands for U+FFFD instead, as a browser's encoder does.
  const std::string text = platform::to_lossy_utf8(message);
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    auto unit = escaped_unit(text, i);
    if (!unit || !(is_high_surrogate(*unit) || is_low_surrogate(*unit))) {
      out.append(text, i, 2);  // any other escape, its second character included
      i += 2;
      continue;
    }
    auto next = is_high_surrogate(*unit) ? escaped_unit(text, i + 6) : std::nullopt;
    if (next && is_low_surrogate(*next)) {
      out.append(text, i, 12);
      i += 12;
    } else {
      out += kReplacementEscape;
      i += 6;
    }
  }
  return out;
}

}  // namespace ks::shell

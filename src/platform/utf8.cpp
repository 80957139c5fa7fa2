#include "platform/utf8.hpp"

#include <cstddef>

namespace ks::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Scan {
  std::size_t length;  // bytes taken: a whole sequence, or the maximal ill-formed prefix
  bool valid;
};

// Reads one sequence at `pos`. An ill-formed one spans its lead byte and the bytes that
// could still have continued it, so that one U+FFFD replaces them (the usual practice).
// Overlong forms, surrogates and values above U+10FFFF are ill-formed.
Scan scan(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {1, true};
  std::size_t expected = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t taken = 1;
  while (taken < expected && pos + taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos + taken]);
    const unsigned char low = taken == 1 ? second_low : 0x80;
    const unsigned char high = taken == 1 ? second_high : 0xBF;
    if (byte < low || byte > high) break;
    ++taken;
  }
  return {taken, taken == expected};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Scan step = scan(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Scan step = scan(text, pos);
    if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      out.append(kReplacement);
    }
    pos += step.length;
  }
  return out;
}

}  // namespace ks::platform

/*
 * Decodes and encodes UTF-8. decode_utf8 runs a byte-at-a-time state machine whose state is a
 * Utf8Sequence: start_sequence sets how many continuation bytes a lead byte needs and narrows the
 * range allowed for the first of them. Every later continuation byte must lie in 0x80-0xBF.
 * append_utf8 and encode_utf8 go the other way and write U+FFFD for surrogates and for values
 * above U+10FFFF.
 */
#include "text/charset.hpp"

#include <cstdint>

namespace ks::text {

namespace {

// The decoder's state between bytes of one multi-byte sequence.
struct Utf8Sequence {
  // Payload bits gathered so far, shifted left by 6 for each continuation byte.
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  // Range allowed for the next continuation byte; only the first one after certain lead bytes is
  // narrowed.
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;

  // Returns to the idle state (bytes_needed 0) and restores the full 0x80-0xBF range.
  void reset() { *this = Utf8Sequence{}; }
};

// Starts a sequence with its lead byte; returns false for a byte that cannot lead.
bool start_sequence(Utf8Sequence& seq, std::uint8_t byte) {
  // 0xC0 and 0xC1 are excluded because they could only give overlong two-byte forms.
  if (byte >= 0xC2 && byte <= 0xDF) {
    seq.bytes_needed = 1;
    seq.code_point = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    // After E0 the next byte must be 0xA0 or more, ruling out overlong forms below U+0800. After
    // ED it must be 0x9F or less, ruling out the surrogates U+D800-U+DFFF.
    if (byte == 0xE0) seq.lower = 0xA0;
    if (byte == 0xED) seq.upper = 0x9F;
    seq.bytes_needed = 2;
    seq.code_point = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    // F0 needs 0x90 or more to reach U+10000; F4 stops at 0x8F so that nothing exceeds U+10FFFF.
    if (byte == 0xF0) seq.lower = 0x90;
    if (byte == 0xF4) seq.upper = 0x8F;
    seq.bytes_needed = 3;
    seq.code_point = byte & 0x07;
  } else {
    // Stray continuation bytes (0x80-0xBF) and 0xF5-0xFF end up here and become one U+FFFD each.
    return false;
  }
  return true;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  Utf8Sequence seq;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (seq.bytes_needed == 0) {
      if (byte <= 0x7F) {
        out.push_back(byte);
      } else if (!start_sequence(seq, byte)) {
        out.push_back(kReplacementCharacter);
      }
      ++i;
      continue;
    }
    // For E2 41, the 41 breaks the sequence: one U+FFFD is emitted, then 41 is decoded as "A".
    if (byte < seq.lower || byte > seq.upper) {
      // The byte is not consumed: it may start the next sequence.
      seq.reset();
      out.push_back(kReplacementCharacter);
      continue;
    }
    seq.lower = 0x80;
    seq.upper = 0xBF;
    // E2 82 AC: the lead gives 0x2, then 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    seq.code_point = (seq.code_point << 6) | (byte & 0x3F);
    ++seq.bytes_seen;
    if (seq.bytes_seen == seq.bytes_needed) {
      out.push_back(seq.code_point);
      seq.reset();
    }
    ++i;
  }
  // A sequence cut off by the end of input gives a single U+FFFD, however many bytes it had.
  if (seq.bytes_needed != 0) out.push_back(kReplacementCharacter);
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // Anything above U+10FFFF or in the surrogate range is encoded as U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // 0x20AC gives E2 82 AC: 0xE0 | 0x2, 0x80 | 0x02, 0x80 | 0x2C.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  // One byte per code point is only a lower bound; longer forms grow the string as needed.
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

}  // namespace ks::text

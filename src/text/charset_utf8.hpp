#pragma once

#include <string>
#include <string_view>

namespace ks::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 as browsers do: every maximal ill-formed subsequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (surrogates and out-of-range values as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

std::string encode_utf8(std::u32string_view code_points);

}  // namespace ks::text

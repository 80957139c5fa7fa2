#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks::text {

// The WHATWG encoding name for a label ("latin1" -> "windows-1252"), or nothing for an
// unknown label. Labels are matched without ASCII case and surrounding whitespace.
std::optional<std::string> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, if it has one.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// Decodes a response body to UTF-8: a byte-order mark wins over the label, an unknown or
// missing label means UTF-8, and bytes that do not decode become U+FFFD. Never fails.
std::string decode_text(std::string_view bytes, std::optional<std::string_view> content_type);

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 as browsers do: every maximal ill-formed subsequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (surrogates and out-of-range values as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

std::string encode_utf8(std::u32string_view code_points);

}  // namespace ks::text

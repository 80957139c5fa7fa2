#pragma once

#include <string>
#include <string_view>

namespace ks::url::detail {

// The percent-encode sets of the URL standard, each a superset of the one before it
// (form-urlencoded aside, which also turns spaces into "+").
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends `c` to `out`, as "%XX" escapes of its UTF-8 bytes when it is in `set`.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// Percent-encodes every code point of UTF-8 `text`.
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XX" with its byte; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

bool is_ascii_hex_digit(char32_t c);
bool is_ascii_digit(char32_t c);
bool is_ascii_alpha(char32_t c);
char32_t ascii_lower(char32_t c);

}  // namespace ks::url::detail

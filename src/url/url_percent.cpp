#include "url/internal.hpp"

#include <string_view>

#include "core/ascii.hpp"
#include "text/charset.hpp"

namespace ks::url {

bool is_ascii_hex_digit(char32_t c) {
  return c <= 0x7F && hex_digit_value(static_cast<char>(c)).has_value();
}
bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
bool is_ascii_alpha(char32_t c) {
  return c <= 0x7F && ks::is_ascii_alpha(static_cast<char>(c));
}
char32_t ascii_lower(char32_t c) {
  return c <= 0x7F ? static_cast<char32_t>(ks::ascii_lower(static_cast<char>(c))) : c;
}

namespace detail {

namespace {

bool contains(std::u32string_view members, char32_t c) {
  return members.find(c) != std::u32string_view::npos;
}

bool in_c0_control_set(char32_t c) {
  return c < 0x20 || c > 0x7E;
}
bool in_fragment_set(char32_t c) {
  return in_c0_control_set(c) || contains(U" \"<>`", c);
}
bool in_query_set(char32_t c) {
  return in_c0_control_set(c) || contains(U" \"#<>", c);
}
bool in_special_query_set(char32_t c) {
  return in_query_set(c) || c == U'\'';
}
bool in_path_set(char32_t c) {
  return in_query_set(c) || contains(U"?^`{}", c);
}
bool in_userinfo_set(char32_t c) {
  return in_path_set(c) || contains(U"/:;=@[\\]|", c);
}
bool in_component_set(char32_t c) {
  return in_userinfo_set(c) || contains(U"$%&+,", c);
}
bool in_form_set(char32_t c) {
  return in_component_set(c) || contains(U"!'()~", c);
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return in_c0_control_set(c);
    case EncodeSet::Fragment:
      return in_fragment_set(c);
    case EncodeSet::Query:
      return in_query_set(c);
    case EncodeSet::SpecialQuery:
      return in_special_query_set(c);
    case EncodeSet::Path:
      return in_path_set(c);
    case EncodeSet::Userinfo:
      return in_userinfo_set(c);
    case EncodeSet::Component:
      return in_component_set(c);
    case EncodeSet::FormUrlencoded:
      return in_form_set(c);
  }
  return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (set == EncodeSet::FormUrlencoded && c == U' ') {
    out.push_back('+');
    return;
  }
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string bytes;
  text::append_utf8(bytes, c);
  for (unsigned char byte : bytes) {
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
}

}  // namespace detail

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text::decode_utf8(text)) detail::append_percent_encoded(out, c, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_digit_value(text[i + 1]);
      const auto low = hex_digit_value(text[i + 2]);
      if (high && low) {
        out.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace ks::url

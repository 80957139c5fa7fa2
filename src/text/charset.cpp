/*
 * Finds a response body's text encoding and decodes the body to UTF-8. decode_text checks for a
 * byte-order mark first. Without one, it reads the charset parameter that charset_of_content_type
 * pulls from the Content-Type value and maps it to a canonical name through encoding_for_label's
 * sorted table. Anything left unresolved falls back to UTF-8, and detail::decode_with_encoding
 * does the byte conversion.
 */
#include "text/charset.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "text/internal.hpp"

namespace ks::text {

namespace {

// The encoding a byte-order mark names, and how many mark bytes to skip before decoding.
struct BomMatch {
  std::string_view encoding;
  std::size_t length;
};

std::optional<BomMatch> sniff_bom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return BomMatch{"UTF-8", 3};
  if (bytes.starts_with("\xFE\xFF")) return BomMatch{"UTF-16BE", 2};
  if (bytes.starts_with("\xFF\xFE")) return BomMatch{"UTF-16LE", 2};
  return std::nullopt;
}

// Reads a parameter value from `text` at `pos`: a quoted string (with backslash escapes)
// or the bytes up to the next ";". Leaves `pos` after the value.
std::string read_parameter_value(std::string_view text, std::size_t& pos) {
  // Unquoted value: the bytes up to the next ";" or the end, trimmed, so " utf-8 ;x" gives
  // "utf-8".
  if (pos >= text.size() || text[pos] != '"') {
    const auto end = std::min(text.find(';', pos), text.size());
    std::string value(trim_blanks(text.substr(pos, end - pos), Blanks::HttpWhitespace));
    pos = end;
    return value;
  }
  std::string value;
  ++pos;
  while (pos < text.size() && text[pos] != '"') {
    // A backslash keeps the next byte literally: "a\"b" gives a"b. A backslash as the last byte is
    // kept, and a missing closing quote lets the value run to the end.
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    value.push_back(text[pos++]);
  }
  // Whatever follows the closing quote up to the next ";" is ignored.
  pos = std::min(text.find(';', pos), text.size());
  return value;
}

}  // namespace

std::optional<std::string> encoding_for_label(std::string_view label) {
  // " Latin1 " becomes the key "latin1".
  const std::string key = ascii_lowercase(trim_blanks(label, Blanks::AsciiWhitespace));
  const auto labels = detail::encoding_labels();
  // Binary search, so it relies on the table being sorted by label; the exact comparison below
  // rejects the nearest label that is not equal.
  const auto it = std::lower_bound(
      labels.begin(), labels.end(), key,
      [](const auto& entry, const std::string& wanted) { return entry.label < wanted; });
  if (it == labels.end() || it->label != key) return std::nullopt;
  return std::string(it->name);
}

std::optional<std::string> charset_of_content_type(std::string_view content_type) {
  // Starts at the first ";", which skips the media type. With no ";", find gives npos, the loop
  // never runs and nothing is returned.
  std::size_t pos = content_type.find(';');
  while (pos < content_type.size()) {
    ++pos;  // past ";"
    const auto name_end = std::min(content_type.find_first_of(";=", pos), content_type.size());
    const std::string name = ascii_lowercase(
        trim_blanks(content_type.substr(pos, name_end - pos), Blanks::HttpWhitespace));
    pos = name_end;
    // A parameter without "=" is skipped: in "text/html; foo; charset=x" the loop moves past "foo"
    // to the charset.
    if (pos >= content_type.size() || content_type[pos] == ';') continue;
    ++pos;  // past "="
    std::string value = read_parameter_value(content_type, pos);
    // The first charset parameter counts, unless it is empty.
    if (name == "charset" && !value.empty()) return value;
  }
  return std::nullopt;
}

std::string decode_text(std::string_view bytes, std::optional<std::string_view> content_type) {
  // A byte-order mark overrides any Content-Type charset; only the bytes after the mark are
  // decoded.
  if (auto bom = sniff_bom(bytes)) {
    return detail::decode_with_encoding(bytes.substr(bom->length), bom->encoding);
  }
  std::optional<std::string> encoding;
  if (content_type) {
    // An unknown label leaves `encoding` empty, which the fallback below turns into UTF-8.
    if (auto label = charset_of_content_type(*content_type)) encoding = encoding_for_label(*label);
  }
  return detail::decode_with_encoding(bytes, encoding.value_or("UTF-8"));
}

}  // namespace ks::text

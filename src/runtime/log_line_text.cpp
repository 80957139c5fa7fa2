#include "runtime/log_line_text.hpp"

#include <fmt/format.h>

namespace ks::log {
namespace {

// The two-byte UTF-8 forms of U+0080 to U+009F.
bool is_c1_control(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]) == 0xC2 && pos + 1 < text.size() &&
         static_cast<unsigned char>(text[pos + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[pos + 1]) <= 0x9F;
}

// U+2028 and U+2029, which some viewers break lines at.
bool is_line_separator(std::string_view text, std::size_t pos) {
  return text.substr(pos, 2) == "\xE2\x80" && pos + 2 < text.size() &&
         (static_cast<unsigned char>(text[pos + 2]) == 0xA8 ||
          static_cast<unsigned char>(text[pos + 2]) == 0xA9);
}

}  // namespace

std::string one_line_text(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t pos = 0; pos < message.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(message[pos]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      out += fmt::format("\\x{:02X}", byte);
    } else if (is_c1_control(message, pos)) {
      out += fmt::format("\\u{{{:X}}}", static_cast<unsigned char>(message[pos + 1]));
      pos += 1;
    } else if (is_line_separator(message, pos)) {
      out += static_cast<unsigned char>(message[pos + 2]) == 0xA8 ? "\\u{2028}" : "\\u{2029}";
      pos += 2;
    } else {
      out += message[pos];
    }
  }
  return out;
}

}  // namespace ks::log

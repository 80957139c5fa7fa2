#include "runtime/log_line_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "runtime/log.hpp"

namespace ks::log {
namespace {

// A character that some viewers take for a line break or a control, where a plain escape
// of its first byte would not do: DEL, a C1 control (U+0080 to U+009F, two bytes in
// UTF-8), or U+2028 and U+2029 (three bytes), which some viewers break lines at.
struct Unruly {
  char32_t code_point;
  std::size_t length;  // bytes in the text
};

std::optional<Unruly> unruly_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  if (byte(pos) == 0x7F) return Unruly{0x7F, 1};
  if (byte(pos) == 0xC2 && pos + 1 < text.size() && byte(pos + 1) >= 0x80 &&
      byte(pos + 1) <= 0x9F) {
    return Unruly{byte(pos + 1), 2};
  }
  if (text.substr(pos, 2) == "\xE2\x80" && pos + 2 < text.size() &&
      (byte(pos + 2) == 0xA8 || byte(pos + 2) == 0xA9)) {
    return Unruly{byte(pos + 2) == 0xA8 ? U'\u2028' : U'\u2029', 3};
  }
  return std::nullopt;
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
    } else if (byte < 0x20 && byte != '\t') {
      out += fmt::format("\\x{:02X}", byte);
    } else if (auto unruly = unruly_at(message, pos)) {
      out += unruly->code_point == 0x7F
                 ? fmt::format("\\x{:02X}", static_cast<std::uint32_t>(unruly->code_point))
                 : fmt::format("\\u{{{:X}}}", static_cast<std::uint32_t>(unruly->code_point));
      pos += unruly->length - 1;
    } else {
      out += message[pos];
    }
  }
  return out;
}

std::string json_in_line(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t pos = 0; pos < json.size(); ++pos) {
    if (auto unruly = unruly_at(json, pos)) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(unruly->code_point));
      pos += unruly->length - 1;
    } else {
      out += json[pos];
    }
  }
  return out;
}

}  // namespace ks::log

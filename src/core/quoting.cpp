/*
 * Builds quoted display text: quote_text wraps one string in double quotes, escaping backslashes
 * and quotes, and quote_list joins such items inside brackets.
 */
#include "core/quoting.hpp"

namespace ks {

std::string quote_text(std::string_view text) {
  std::string out;
  // Two bytes cover the quotes; each escape grows the string past this reserve.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string quote_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_text(items[i]);
  }
  out += "]";
  return out;
}

}  // namespace ks

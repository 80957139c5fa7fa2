#include "shell/page_origin.hpp"

namespace ks::shell {
namespace {

std::string origin_prefix() {
  return std::string(kPageScheme) + "://" + std::string(kPageHost) + "/";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Page files have names with spaces ("Nunito Sans-Bold400.ttf"), which arrive escaped.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' followed by two hex digits becomes one byte, so "%20" gives a space; any other '%', as
    // in "%zz", stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string own_page_uri(std::string_view page) {
  return origin_prefix() + std::string(page);
}

bool is_own_page_uri(std::string_view uri) {
  return uri.starts_with(origin_prefix());
}

std::string asset_key_for_uri(std::string_view uri) {
  if (!is_own_page_uri(uri)) return {};
  std::string_view path = uri.substr(origin_prefix().size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  std::string key = percent_decode(path);
  if (key == "/") key = "/index.html";
  return key;
}

}  // namespace ks::shell

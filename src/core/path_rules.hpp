#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// Names that come from outside (feed roles, archive entries, URL paths) are read as
// Windows paths, in which both "/" and "\" separate components; the separator that
// joins our own paths is the platform's.
inline bool is_separator(char c) noexcept {
  return c == '/' || c == '\\';
}

// The components of `name`, split at either separator; empty components are dropped.
inline std::vector<std::string_view> path_components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A name that stays one entry directly inside a folder: not empty, no separator, no NUL,
// no drive designation, and neither "." nor "..".
inline bool is_plain_file_name(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (is_separator(c) || c == '\0' || c == ':') return false;
  }
  return true;
}

}  // namespace ks

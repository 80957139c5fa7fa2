/*
 * Checks archive entry names against the rule that keeps them below the target, and turns an
 * accepted name into a relative path. The resolving step relies on the check having run first,
 * since it drops a component for each ".." without testing whether one is left.
 */
#include "unpack/unpack_entry_name.hpp"

#include <cctype>
#include <string>
#include <vector>

#include "core/path_rules.hpp"

namespace ks::unpack {
namespace {

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 &&
         name[1] == ':';
}

}  // namespace

bool is_acceptable_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  // A leading separator covers both the rooted form and the UNC form ("\\server").
  if (name.empty() || is_separator(name.front()) || has_drive_prefix(name)) return false;
  // Counts the depth below the start: "a/../../b" goes 1, 0, -1 and is rejected at the second
  // "..", while "a/../b" ends at 1 and is accepted.
  long depth = 0;
  for (std::string_view part : path_components(name)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

std::optional<std::filesystem::path> entry_relative_path(std::string_view name) {
  if (!is_acceptable_entry_name(name)) return std::nullopt;
  std::vector<std::string_view> kept;
  for (std::string_view part : path_components(name)) {
    if (part == ".") continue;
    if (part == "..") {
      kept.pop_back();  // the rule guarantees a component to drop
      continue;
    }
    kept.push_back(part);
  }
  std::filesystem::path relative;
  for (std::string_view part : kept) relative /= std::string(part);
  return relative;
}

bool names_folder(std::string_view name) {
  return !name.empty() && is_separator(name.back());
}

}  // namespace ks::unpack

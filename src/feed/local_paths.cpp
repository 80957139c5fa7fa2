/*
 * Finds a path's folder and joins a name onto a folder by scanning for separators from the end of
 * the text, without touching the file system.
 */
#include "feed/local_paths.hpp"

#include <filesystem>

#include "core/path_rules.hpp"

namespace ks::feed {

std::optional<std::string> parent_folder(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t name_start = end;
  while (name_start > 0 && !is_separator(path[name_start - 1])) --name_start;
  if (name_start == 0) return std::string{};
  std::size_t folder_end = name_start;
  while (folder_end > 0 && is_separator(path[folder_end - 1])) --folder_end;
  // Only separators lay before the name. For "//x", folder_end falls to 0 and the first character
  // "/" is kept as the root.
  if (folder_end == 0) return std::string(path.substr(0, 1));  // the root itself
  return std::string(path.substr(0, folder_end));
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  if (!is_separator(joined.back())) joined += std::filesystem::path::preferred_separator;
  joined += name;
  return joined;
}

}  // namespace ks::feed

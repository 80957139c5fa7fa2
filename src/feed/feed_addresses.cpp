/*
 * Turns the addresses written in a feed into usable ones. resolve_url joins them to the feed's URL
 * for online feeds, while local_file_name, parent_folder and join_path build a path beside a local
 * feed file. The path helpers treat any byte that is_separator accepts as a separator.
 */
#include "feed/internal.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "core/http_address.hpp"
#include "core/path_rules.hpp"
#include "url/masking.hpp"

namespace ks::feed {

Result<std::string> resolve_url(const url::Url& base, std::string_view reference) {
  // An absolute address skips the URL parser and is kept byte for byte.
  if (is_http_address(reference)) return std::string(reference);
  std::string_view relative = reference;
  if (relative.starts_with('/')) relative.remove_prefix(1);
  auto joined = url::Url::parse(relative, &base);
  if (!joined) {
    return fail(fmt::format("cannot join the feed address \"{}\" to {}: {}",
                            url::without_password(reference), url::without_password(base.href()),
                            joined.error().message()));
  }
  return joined->href();
}

std::optional<std::string> local_file_name(std::string_view address) {
  auto url = url::Url::parse(address);
  if (!url) return std::nullopt;
  const std::string path = url->pathname();
  std::optional<std::string_view> last;
  for (std::string_view part : path_components(path)) {
    // "." components are passed over, so the last other component is the one kept.
    if (part != ".") last = part;
  }
  // ".." would climb out of the feed's folder, so it is no file name.
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

std::optional<std::string> parent_folder(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t name_start = end;
  while (name_start > 0 && !is_separator(path[name_start - 1])) --name_start;
  // No separator before the name: a bare file name sits in the working folder, given as the empty
  // text.
  if (name_start == 0) return std::string{};
  std::size_t folder_end = name_start;
  while (folder_end > 0 && is_separator(path[folder_end - 1])) --folder_end;
  if (folder_end == 0) return std::string(path.substr(0, 1));  // the root itself
  // Separators between folder and name are dropped, so "a//b" gives "a".
  return std::string(path.substr(0, folder_end));
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string joined(folder);
  // The separator is added only when the folder does not already end with one: "a/" and "a" both
  // give "a/x.7z" with "/" as the separator.
  if (!is_separator(joined.back())) joined += std::filesystem::path::preferred_separator;
  joined += name;
  return joined;
}

}  // namespace ks::feed

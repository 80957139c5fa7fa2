#include "download/cache_names.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "core/http_address.hpp"
#include "core/path_rules.hpp"
#include "download/download.hpp"
#include "url/url.hpp"

namespace ks::download {

std::optional<std::string> file_name_from_url(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  auto segments = parsed->path_segments();
  if (!segments || segments->empty()) return std::nullopt;
  return std::move(segments->back());
}

namespace {

std::string planned_name(const Component& component) {
  if (!is_http_address(component.url)) return component.role;
  return file_name_from_url(component.url).value_or(std::string());
}

// "pack.7z" as "pack (2).7z": the counter goes before the extension so that the file
// keeps its type for anyone who opens the folder.
std::string numbered(const std::string& name, int number) {
  const std::filesystem::path path(name);
  return fmt::format("{} ({}){}", path.stem().string(), number, path.extension().string());
}

}  // namespace

std::vector<std::string> cache_file_names(const std::vector<Component>& components) {
  std::vector<std::string> names;
  names.reserve(components.size());
  for (const auto& component : components) names.push_back(planned_name(component));

  // Every planned name is reserved first, so a renamed file never takes the name that a
  // later component has by itself.
  std::set<std::string> taken(names.begin(), names.end());
  std::set<std::string> given;
  for (auto& name : names) {
    if (given.insert(name).second || !is_plain_file_name(name)) continue;
    int number = 2;
    while (taken.contains(numbered(name, number))) ++number;
    name = numbered(name, number);
    taken.insert(name);
  }
  return names;
}

}  // namespace ks::download

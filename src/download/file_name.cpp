/*
 * Names a download after the last path segment of its URL; nothing when parsing fails or no
 * segment exists.
 */
#include "download/file_name.hpp"

#include "url/url.hpp"

namespace ks::download {

std::optional<std::string> file_name_from_url(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  auto segments = parsed->path_segments();
  if (!segments || segments->empty()) return std::nullopt;
  return std::move(segments->back());
}

}  // namespace ks::download

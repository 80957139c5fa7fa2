#include "feed/feed_addresses.hpp"

#include <fmt/format.h>

#include "core/http_address.hpp"
#include "core/path_rules.hpp"

namespace ks::feed {

Result<std::string> resolve_url(const url::Url& base, std::string_view reference) {
  if (is_http_address(reference)) return std::string(reference);
  std::string_view relative = reference;
  if (relative.starts_with('/')) relative.remove_prefix(1);
  auto joined = url::Url::parse(relative, &base);
  if (!joined) {
    return fail(fmt::format("cannot join the feed address \"{}\" to {}: {}", reference, base.href(),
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
    if (part != ".") last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

}  // namespace ks::feed

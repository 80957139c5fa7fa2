/*
 * Rewrites an address's host for a fallback download and reports whether the parser accepted the
 * new host; an unparsable address gives nothing.
 */
#include "download/alternate_address.hpp"

#include "url/url.hpp"

namespace ks::download {

std::optional<AlternateAddress> alternate_address(const std::string& url, const std::string& host) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  const bool replaced = parsed->set_host(host).has_value();
  return AlternateAddress{parsed->href(), replaced};
}

}  // namespace ks::download

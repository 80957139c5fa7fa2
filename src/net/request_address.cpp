/*
 * Both functions return the href of url::Url::parse, and serialised turns a parse failure into one
 * message.
 */
#include "net/request_address.hpp"

#include <fmt/format.h>

#include "url/url.hpp"

namespace ks::net {

namespace {

Result<std::string> serialised(const Result<url::Url>& url) {
  if (!url) return fail(fmt::format("address does not parse: {}", url.error().message()));
  return url->href();
}

}  // namespace

Result<std::string> request_address(std::string_view address) {
  return serialised(url::Url::parse(address));
}

Result<std::string> redirect_address(std::string_view from, std::string_view location) {
  auto base = url::Url::parse(from);
  // A `from` that fails to parse fails with its own reason before the Location is read.
  if (!base) return serialised(base);
  return serialised(url::Url::parse(location, &*base));
}

}  // namespace ks::net

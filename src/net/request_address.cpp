#include "net/request_address.hpp"

#include <fmt/format.h>

#include "url/url.hpp"

namespace ks::net {

Result<std::string> request_address(std::string_view address) {
  auto url = url::Url::parse(address);
  if (!url) return fail(fmt::format("address does not parse: {}", url.error().message()));
  return url->href();
}

}  // namespace ks::net

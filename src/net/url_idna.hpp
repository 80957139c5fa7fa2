#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::net::url_detail {

// The URL Standard's "domain to ASCII" of a percent-decoded UTF-8 domain.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ks::net::url_detail

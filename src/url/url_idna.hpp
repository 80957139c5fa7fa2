#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::url::detail {

// The URL Standard's "domain to ASCII" of a percent-decoded UTF-8 domain.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ks::url::detail

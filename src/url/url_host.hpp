#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::url::detail {

// The host parser: returns the serialised host (a domain, a dotted IPv4 address, a
// bracketed IPv6 address, an opaque host, or the empty host). `input` is UTF-8, still
// percent-encoded.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Whether a domain's last label is a number, in which case it must be an IPv4 address.
bool ends_in_a_number(std::string_view domain);

}  // namespace ks::url::detail

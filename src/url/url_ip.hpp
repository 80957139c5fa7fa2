#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// One dotted part of an IPv4 address: decimal, "0x" hex or "0" octal. Nothing when the
// part is not a number in its radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part);

Result<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialise_ipv4(std::uint32_t address);

Result<Ipv6Address> parse_ipv6(std::u32string_view input);
// The shortest form: lower-case hex, the first longest run of two or more zeros as "::".
std::string serialise_ipv6(const Ipv6Address& address);

}  // namespace ks::url::detail

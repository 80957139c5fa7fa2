#pragma once

#include <cstdint>
#include <string>

#include "platform/system_facts.hpp"

namespace ks::services {

// "os: Linux 6.1.0, arch: x86_64 memory: 3.2 / 16 MB": the memory figures are the byte
// counts divided by 10^9, available first. Missing values are empty texts.
std::string system_info();
std::string system_info_text(const platform::SystemFacts& facts);

// Bytes / 10^9 in the shortest decimal that reads back to the same double, never with
// an exponent and without a trailing ".0".
std::string memory_figure(std::uint64_t bytes);

}  // namespace ks::services

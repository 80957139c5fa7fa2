#pragma once

#include <string>

namespace ks::services {

// "os: Linux 6.1.0, arch: x86_64 memory: 3.2 / 16 MB": the memory figures are the byte
// counts divided by 10^9, available first. Missing values are empty texts.
std::string system_info();

}  // namespace ks::services

#pragma once

#include <cstdint>

#include "core/error.hpp"

namespace ks::platform {

// Every component downloads at once, each over several connections, so a large feed needs
// more descriptors than the common default soft limit (1024) allows. Raises the process's
// soft limit of open files to its hard limit; returns the limit now in force.
Result<std::uint64_t> raise_open_file_limit();

}  // namespace ks::platform

#pragma once

#include <string>

#include "core/error.hpp"
#include "core/records.hpp"

namespace ks::feed {

// Reads a feed from a local file for an offline installation. Every component's address
// and the first file entry's address are pointed at the file of the same name in the
// feed file's folder (only the addresses' file names count, whatever their host), and the
// installer component is appended. Blocks the calling task; nothing is cached.
Result<Config> parse_feed_file(const std::string& path);

}  // namespace ks::feed

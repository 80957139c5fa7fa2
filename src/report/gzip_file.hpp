#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::report {

// One gzip member of `data`: deflate at level 6, no name, comment or extra field,
// modification time 0, operating system 255 (unknown).
Result<std::string> gzip_bytes(std::string_view data);

// The whole file as such a member. The file is opened for reading only, so the log
// output may keep appending to it meanwhile.
Result<std::string> gzip_file(const std::string& path);

}  // namespace ks::report

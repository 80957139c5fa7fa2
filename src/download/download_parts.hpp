#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "net/http_client.hpp"
#include "runtime/channel.hpp"

namespace ks::download {

// Splits the file into parts, creates (or empties) the destination and runs one task per
// part, all at once, writing into the one file. Fails with the file's creation error, the
// failure of a part task that ended abnormally, or, once every part has ended, when any
// part failed or gave up: a file with a hole is never a finished download.
Status download_parts(std::filesystem::path destination, std::uint64_t total, std::string url,
                      net::Headers extra_headers, net::HttpClient client,
                      runtime::Sender<std::uint64_t> counts);

}  // namespace ks::download

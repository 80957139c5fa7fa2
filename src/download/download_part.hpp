#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "download/part_plan.hpp"
#include "download/shared_file.hpp"
#include "net/http_client.hpp"
#include "runtime/channel.hpp"

namespace ks::download {

// Failed attempts a part makes before it gives up.
inline constexpr std::uint32_t kPartAttempts = 3;

enum class PartOutcome : std::uint8_t {
  Complete,  // every byte of the range is in the file
  GaveUp,    // three attempts failed; the rest of the range is missing
};

// Fetches one byte range into the shared file, resuming from the first missing byte
// after a failure, and sends the length of every chunk written. `file_size` is the size
// the size request stated (0: not stated); once known, the part is complete only when
// its whole range is written from answers that agree with that size. Fails only when
// the file cannot be written or the count channel is closed.
Result<PartOutcome> download_part(PartRange range, std::uint64_t file_size, net::HttpClient client,
                                  std::shared_ptr<SharedFile> file,
                                  runtime::Sender<std::uint64_t> counts, std::string url,
                                  net::Headers extra_headers);

}  // namespace ks::download

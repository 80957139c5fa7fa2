#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/records.hpp"
#include "net/http_client.hpp"
#include "runtime/channel.hpp"

namespace ks::download {

// The display text of every failure of a download itself.
inline constexpr const char* kDownloadError = "download error";

// Brings the file at `url` into `folder` (which must exist), named after the address's
// last path segment, in up to four parallel ranged parts. While it runs, sends `key` with
// the running byte count of this transfer. Returns the written file's path once every
// part has finished; "download error" when the name is unusable, the size request failed,
// or any byte of the file is missing; "channel closed" when progress can no longer be
// sent.
Result<std::string> download_file(const std::string& key, const std::string& url,
                                  const std::filesystem::path& folder,
                                  const net::HttpClient& client, const net::Headers& extra_headers,
                                  runtime::Sender<DownloadProgress> progress);

// The same, with the file named `name` in the folder whatever the address's last segment
// is; a name that is not one plain entry of the folder fails before any request.
Result<std::string> download_file_as(const std::string& key, const std::string& url,
                                     const std::filesystem::path& folder, const std::string& name,
                                     const net::HttpClient& client,
                                     const net::Headers& extra_headers,
                                     runtime::Sender<DownloadProgress> progress);

}  // namespace ks::download

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace ks::download {

inline constexpr std::uint32_t kSizeAttempts = 3;

// A Content-Length value read as a signed 64-bit decimal ("+" or "-" allowed, nothing
// else); a missing or unreadable value counts as 0, "size not stated".
std::int64_t stated_length(std::optional<std::string_view> value);

// The file's size from the head of a GET (its body is never read): 0 when the server does
// not state it, -1 for an answer outside 2xx or three requests without an answer.
std::int64_t get_total_size(const net::HttpClient& client, const std::string& url,
                            const net::Headers& extra_headers);

}  // namespace ks::download

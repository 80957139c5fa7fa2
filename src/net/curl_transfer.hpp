#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "net/http_client.hpp"

namespace ks::net::curl {

// What one request sends besides its headers.
struct RequestBody {
  enum class Kind { None, Bytes, Multipart };
  Kind kind = Kind::None;
  const std::string* bytes = nullptr;
  const std::vector<MultipartPart>* parts = nullptr;
};

// Runs one request on the calling thread with the client's configuration. The head goes
// to `on_head` once the final response (after redirects and interim answers) has
// arrived, before any body byte; the body goes to `on_chunk`. A handler that returns
// false ends the transfer early, which is not an error.
Status perform(const HttpClientConfig& config, const std::string& url, const Headers& extra,
               const RequestBody& body, const HttpClient::HeadHandler& on_head,
               const HttpClient::ChunkHandler& on_chunk);

}  // namespace ks::net::curl

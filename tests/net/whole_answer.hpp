#pragma once

#include <functional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "net/curl_transfer.hpp"
#include "net/http_client.hpp"

namespace ks::net {

// The whole answer of one request, its body read without a limit: the product never reads
// an answer so, but the tests' own servers send small bodies whose every byte they check.
inline Result<Response> collect_whole_answer(
    const std::function<Status(const HttpClient::HeadHandler&, const HttpClient::ChunkHandler&)>&
        request) {
  Response response;
  auto status = request(
      [&](const ResponseHead& head) {
        response.head = head;
        return true;
      },
      [&](std::span<const char> piece) {
        response.body.append(piece.data(), piece.size());
        return true;
      });
  if (!status) return fail(status.error());
  return response;
}

// A GET through the client's streamed GET, the product's own.
inline Result<Response> read_whole(const HttpClient& client, const std::string& url,
                                   const Headers& extra = {}) {
  return collect_whole_answer([&](const auto& on_head, const auto& on_chunk) {
    return client.get_streamed(url, extra, on_head, on_chunk);
  });
}

// A POST of `body` through the client's configuration and net's own transfer, which the
// product's posts share; they end at the head, so only a test reads a posted answer's body.
inline Result<Response> post_whole(const HttpClient& client, const std::string& url,
                                   const Headers& extra, const std::string& body) {
  return collect_whole_answer([&](const auto& on_head, const auto& on_chunk) {
    return curl::perform(client.config(), url, extra,
                         {curl::RequestBody::Kind::Bytes, &body, nullptr}, on_head, on_chunk);
  });
}

}  // namespace ks::net

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ks::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One proxy that serves only requests of one scheme. Adding it switches the
// automatic proxy detection (the usual proxy environment variables) off.
struct ProxyEntry {
  enum class Scheme { Http, Https };
  std::string address;  // "http://host:port", credentials allowed
  Scheme serves = Scheme::Http;
};

struct HttpClientConfig {
  std::optional<std::chrono::seconds> connect_timeout;
  // Longest wait for the response head, counted from the start of the request, then
  // between two pieces of the body.
  std::optional<std::chrono::seconds> read_timeout;
  // Whole-request limit; none by default, so a download that keeps receiving data
  // is never cut off.
  std::optional<std::chrono::seconds> total_timeout;
  std::optional<ProxyEntry> proxy;
  std::optional<std::string> user_agent;
};

struct ResponseHead {
  long status = 0;
  Headers headers;  // in arrival order, names as sent
  // The address that gave this answer: the request's own after the redirects followed.
  std::string address;

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // Content-Length when present and a plain decimal number.
  std::optional<std::uint64_t> content_length() const;
};

struct Response {
  ResponseHead head;
  std::string body;

  // The body decoded by the charset of Content-Type (WHATWG labels, BOM first,
  // UTF-8 by default); never fails, undecodable bytes become U+FFFD.
  std::string text() const;
};

struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

// A configured HTTP/1.1 and HTTP/2 client on libcurl. Cheap to copy: copies share the
// configuration, and each request runs on the calling thread.
class HttpClient {
 public:
  // Fails when the proxy address cannot be used.
  static Result<HttpClient> build(HttpClientConfig config);
  // The library's defaults: automatic proxy detection, no time-outs, no User-Agent.
  static HttpClient default_client();

  const HttpClientConfig& config() const;

  // Returns false to stop: after the head, the response is released without its body.
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  using ChunkHandler = std::function<bool(std::span<const char>)>;

  // GET with the extra headers in order. `on_head` sees the head before any body byte;
  // `on_chunk` every piece of the body. A transport failure (also in the middle of the
  // body) is an error; stopping from a handler is not.
  Status get_streamed(const std::string& url, const Headers& extra, const HeadHandler& on_head,
                      const ChunkHandler& on_chunk) const;

  Result<Response> get(const std::string& url, const Headers& extra = {}) const;
  Result<Response> post(const std::string& url, const Headers& extra, std::string body) const;
  Result<Response> post_multipart(const std::string& url, const Headers& extra,
                                  const std::vector<MultipartPart>& parts) const;
  // Posts the form and ends at the answer's head: the body is never read, so a server
  // that stalls after its head holds nothing up.
  Result<ResponseHead> post_multipart_head(const std::string& url, const Headers& extra,
                                           const std::vector<MultipartPart>& parts) const;

 private:
  explicit HttpClient(std::shared_ptr<const HttpClientConfig> config);
  std::shared_ptr<const HttpClientConfig> config_;
};

}  // namespace ks::net

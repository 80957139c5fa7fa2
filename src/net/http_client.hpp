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
  // Longest wait for the response head, counted from the start of the request, then from
  // the head to the first piece of the body and between two pieces.
  std::optional<std::chrono::seconds> read_timeout;
  // Whole-request limit over every redirect hop; none by default, so a download that
  // keeps receiving data is never cut off.
  std::optional<std::chrono::seconds> total_timeout;
  std::optional<ProxyEntry> proxy;
  std::optional<std::string> user_agent;
};

struct ResponseHead {
  long status = 0;
  Headers headers;  // in arrival order, names as sent
  // The address that gave this answer: the request's own after the redirects followed.
  std::string address;

  // A status of 200 to 299: the request succeeded.
  bool succeeded() const;
  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // Content-Length when present and a plain decimal number (`plain_decimal_length`).
  std::optional<std::uint64_t> content_length() const;
};

// The two readings of a Content-Length value, over one scanner. Plain: digits and nothing
// else, up to 2^64 - 1; what a body's limit is compared with. Signed: one "+" or "-", then
// digits and nothing else, within a signed 64-bit number; the size a download's answer
// states, whose negative value the download refuses itself.
std::optional<std::uint64_t> plain_decimal_length(std::string_view value);
std::optional<std::int64_t> signed_decimal_length(std::string_view value);

struct Response {
  ResponseHead head;
  std::string body;

  // The body decoded by the charset of Content-Type (WHATWG labels, BOM first,
  // UTF-8 by default); never fails, undecodable bytes become U+FFFD.
  std::string text() const;
};

// The answers whose body a bounded GET reads.
enum class BodyOf { AnyStatus, SuccessOnly };

// What a GET with a bounded body came to.
struct BoundedAnswer {
  // The transport's failure, also one in the middle of the body; a stop of ours is none.
  Status transfer;
  // The final head, once it arrived; kept when the transfer failed after it.
  std::optional<ResponseHead> head;
  std::string body;  // never longer than the limit
  // The body is longer than the limit: announced so by Content-Length (the exchange ended
  // at the head), or found at the first piece beyond the limit (it ended there).
  bool cut = false;
};

struct MultipartPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

// A configured HTTP/1.1 and HTTP/2 client on libcurl. Cheap to copy: copies share the
// configuration, and each request runs on the calling thread. Redirects (ten at most) are
// followed hop by hop, each through the proxy its own scheme calls for.
class HttpClient {
 public:
  // Fails when the proxy address cannot be used. A default configuration keeps the
  // library's defaults: automatic proxy detection, no time-outs, no User-Agent.
  static Result<HttpClient> build(HttpClientConfig config);

  const HttpClientConfig& config() const;

  // Returns false to stop: after the head, the response is released without its body.
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  using ChunkHandler = std::function<bool(std::span<const char>)>;

  // GET with the extra headers in order. `on_head` sees the head before any body byte;
  // `on_chunk` every piece of the body. A transport failure (also in the middle of the
  // body) is an error; stopping from a handler is not.
  Status get_streamed(const std::string& url, const Headers& extra, const HeadHandler& on_head,
                      const ChunkHandler& on_chunk) const;

  // GET that keeps at most `limit` bytes of the body, and reads the body only of the
  // answers `read` names: the exchange ends at the head of any other answer.
  BoundedAnswer get_bounded(const std::string& url, std::uint64_t limit,
                            BodyOf read = BodyOf::AnyStatus) const;
  // Post and end at the answer's head: the body is never read, so a server that stalls
  // after its head, or streams without end, holds nothing up and fills no memory.
  Result<ResponseHead> post_head(const std::string& url, const Headers& extra,
                                 std::string body) const;
  Result<ResponseHead> post_multipart_head(const std::string& url, const Headers& extra,
                                           const std::vector<MultipartPart>& parts) const;

 private:
  explicit HttpClient(std::shared_ptr<const HttpClientConfig> config);
  std::shared_ptr<const HttpClientConfig> config_;
};

}  // namespace ks::net

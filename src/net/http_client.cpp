#include "net/http_client.hpp"

#include <charconv>

#include "core/ascii.hpp"
#include "net/curl_proxy.hpp"
#include "net/curl_transfer.hpp"

namespace ks::net {
namespace {

Result<Response> collect(const HttpClientConfig& config, const std::string& url,
                         const Headers& extra, const curl::RequestBody& body) {
  Response response;
  auto status = curl::perform(
      config, url, extra, body,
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

Result<ResponseHead> head_only(const HttpClientConfig& config, const std::string& url,
                               const Headers& extra, const curl::RequestBody& body) {
  ResponseHead head;
  auto status = curl::perform(
      config, url, extra, body,
      [&](const ResponseHead& arrived) {
        head = arrived;
        return false;
      },
      [](std::span<const char>) { return false; });
  if (!status) return fail(status.error());
  return head;
}

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  auto value = header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

HttpClient::HttpClient(std::shared_ptr<const HttpClientConfig> config)
    : config_(std::move(config)) {}

Result<HttpClient> HttpClient::build(HttpClientConfig config) {
  if (config.proxy) {
    auto address = curl::normalise_proxy_address(config.proxy->address);
    if (!address) return fail(address.error());
    config.proxy->address = std::move(*address);
  }
  return HttpClient(std::make_shared<const HttpClientConfig>(std::move(config)));
}

HttpClient HttpClient::default_client() {
  return HttpClient(std::make_shared<const HttpClientConfig>());
}

const HttpClientConfig& HttpClient::config() const {
  return *config_;
}

Status HttpClient::get_streamed(const std::string& url, const Headers& extra,
                                const HeadHandler& on_head, const ChunkHandler& on_chunk) const {
  return curl::perform(*config_, url, extra, {}, on_head, on_chunk);
}

Result<Response> HttpClient::get(const std::string& url, const Headers& extra) const {
  return collect(*config_, url, extra, {});
}

Result<Response> HttpClient::post(const std::string& url, const Headers& extra,
                                  std::string body) const {
  return collect(*config_, url, extra, {curl::RequestBody::Kind::Bytes, &body, nullptr});
}

Result<Response> HttpClient::post_multipart(const std::string& url, const Headers& extra,
                                            const std::vector<MultipartPart>& parts) const {
  return collect(*config_, url, extra, {curl::RequestBody::Kind::Multipart, nullptr, &parts});
}

Result<ResponseHead> HttpClient::post_head(const std::string& url, const Headers& extra,
                                           std::string body) const {
  return head_only(*config_, url, extra, {curl::RequestBody::Kind::Bytes, &body, nullptr});
}

Result<ResponseHead> HttpClient::post_multipart_head(
    const std::string& url, const Headers& extra, const std::vector<MultipartPart>& parts) const {
  return head_only(*config_, url, extra, {curl::RequestBody::Kind::Multipart, nullptr, &parts});
}

}  // namespace ks::net

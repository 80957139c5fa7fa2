/*
 * Implements HttpClient on top of curl::perform. Every request becomes one transfer, and the
 * methods differ in the body they send and the handlers they pass. A handler that returns false
 * ends the transfer without an error. head_only uses this to stop at the head, and get_bounded to
 * stop at the limit. Copies of a client share one immutable configuration, whose proxy address
 * build has already normalised.
 */
#include "net/http_client.hpp"

#include "core/ascii.hpp"
#include "net/curl_transfer.hpp"
#include "net/proxy_address.hpp"

namespace ks::net {
namespace {

Result<ResponseHead> head_only(const HttpClientConfig& config, const std::string& url,
                               const Headers& extra, const curl::RequestBody& body) {
  ResponseHead head;
  auto status = curl::perform(
      config, url, extra, body,
      [&](const ResponseHead& arrived) {
        head = arrived;
        // Returning false releases the response before any body byte, so a stalling or endless
        // body holds nothing up.
        return false;
      },
      [](std::span<const char>) { return false; });
  if (!status) return fail(status.error());
  return head;
}

}  // namespace

bool ResponseHead::succeeded() const {
  return status >= 200 && status <= 299;
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  // A signed value such as "+5" or "-1" yields no length.
  return header("Content-Length").and_then(plain_decimal_length);
}

HttpClient::HttpClient(std::shared_ptr<const HttpClientConfig> config)
    : config_(std::move(config)) {}

Result<HttpClient> HttpClient::build(HttpClientConfig config) {
  if (config.proxy) {
    // Normalised once here, so every transfer uses the prefixed form.
    auto address = normalise_proxy_address(config.proxy->address);
    if (!address) return fail(address.error());
    config.proxy->address = std::move(*address);
  }
  return HttpClient(std::make_shared<const HttpClientConfig>(std::move(config)));
}

const HttpClientConfig& HttpClient::config() const {
  return *config_;
}

Status HttpClient::get_streamed(const std::string& url, const Headers& extra,
                                const HeadHandler& on_head, const ChunkHandler& on_chunk) const {
  return curl::perform(*config_, url, extra, {}, on_head, on_chunk);
}

BoundedAnswer HttpClient::get_bounded(const std::string& url, std::uint64_t limit,
                                      BodyOf read) const {
  BoundedAnswer answer;
  answer.transfer = get_streamed(
      url, {},
      [&](const ResponseHead& head) {
        answer.head = head;
        if (read == BodyOf::SuccessOnly && !head.succeeded()) return false;
        // A missing or unreadable length counts as 0, and the limit is then checked piece by
        // piece. With a limit of 100 and a Content-Length of 150, the exchange ends at the head.
        answer.cut = head.content_length().value_or(0) > limit;
        return !answer.cut;
      },
      [&](std::span<const char> piece) {
        // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 100, a
        // body of 80 and a piece of 30, 30 > 20 cuts, and the piece is dropped.
        answer.cut = piece.size() > limit - answer.body.size();
        if (!answer.cut) answer.body.append(piece.data(), piece.size());
        return !answer.cut;
      });
  return answer;
}

Result<ResponseHead> HttpClient::post_head(const std::string& url, const Headers& extra,
                                           std::string body) const {
  // The pointer to `body` stays valid because the parameter outlives the call.
  return head_only(*config_, url, extra, {curl::RequestBody::Kind::Bytes, &body, nullptr});
}

Result<ResponseHead> HttpClient::post_multipart_head(
    const std::string& url, const Headers& extra, const std::vector<MultipartPart>& parts) const {
  return head_only(*config_, url, extra, {curl::RequestBody::Kind::Multipart, nullptr, &parts});
}

}  // namespace ks::net

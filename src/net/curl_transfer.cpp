#include "net/curl_transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/ascii.hpp"
#include "net/curl_handle.hpp"
#include "net/request_address.hpp"
#include "runtime/log.hpp"
#include "settings/settings.hpp"
#include "url/url.hpp"

namespace ks::net::curl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A header that would end the line early could smuggle a second header or request.
Status check_header(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty() || name.find_first_of(": \t") != std::string::npos ||
      has_line_break_or_nul(name) || has_line_break_or_nul(value)) {
    return fail("invalid request header name or value");
  }
  return {};
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
    return equals_ignoring_ascii_case(header.first, name);
  });
}

// The address of the hop that is answering now: after the redirects followed, where the
// answer really came from.
std::string effective_address(CURL* easy) {
  char* address = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &address);
  return address != nullptr ? address : "";
}

// A 3xx answer with a Location is followed, except 304, which is an answer in its own
// right.
bool is_followed_redirect(const ResponseHead& head) {
  return head.status >= 300 && head.status < 400 && head.status != 304 &&
         head.header("Location").has_value();
}

// The state shared with libcurl's callbacks during one transfer.
struct TransferState {
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  CURL* easy = nullptr;
  std::optional<std::chrono::seconds> read_timeout;

  ResponseHead pending;
  // Set when a hop ended at the head of a redirect, which is not the response.
  std::optional<std::string> redirect_to;
  bool head_delivered = false;
  bool stopped = false;
  bool timed_out = false;
  std::exception_ptr handler_error;
  // Until the response's head is in, this is the start of the request: the wait for the
  // head spans every hop of a redirect chain, so a chain of slow hops cannot stretch it.
  Clock::time_point last_activity = Clock::now();

  void start_hop() {
    pending = ResponseHead{};
    redirect_to.reset();
  }

  // Returns false when the transfer must end now.
  bool deliver_head() {
    head_delivered = true;
    pending.address = effective_address(easy);
    try {
      if (!(*on_head)(pending)) stopped = true;
    } catch (...) {
      handler_error = std::current_exception();
    }
    return !stopped && !handler_error;
  }

  // A redirect's body is never read: the hop ends at its head and the next one starts.
  // A head that comes after the wait is over is refused even when no periodic check has
  // noticed yet. Once the response's head is complete the wait for the first body piece
  // starts anew.
  bool end_of_head() {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &pending.status);
    if (pending.status >= 100 && pending.status < 200) return true;  // interim answer
    if (read_timed_out()) return false;
    if (is_followed_redirect(pending)) {
      redirect_to = std::string(*pending.header("Location"));
      return false;
    }
    last_activity = Clock::now();
    return deliver_head();
  }

  // The wait for the head counts from the start of the request: header lines that
  // trickle in do not extend it, or a server could hold the request open for ever.
  bool take_header_line(std::string_view line) {
    if (head_delivered) {  // trailers of a chunked body
      last_activity = Clock::now();
      return true;
    }
    if (starts_with_ignoring_ascii_case(line, "HTTP/")) {
      pending = ResponseHead{};
      return true;
    }
    std::string_view content = trim_blanks(line, Blanks::HttpWhitespace);
    if (content.empty()) return end_of_head();
    if ((line.front() == ' ' || line.front() == '\t') && !pending.headers.empty()) {
      pending.headers.back().second += ' ';
      pending.headers.back().second += content;
      return true;
    }
    auto colon = content.find(':');
    if (colon == std::string_view::npos) return true;
    pending.headers.emplace_back(
        std::string(content.substr(0, colon)),
        std::string(trim_blanks(content.substr(colon + 1), Blanks::HttpWhitespace)));
    return true;
  }

  bool take_body(std::span<const char> piece) {
    last_activity = Clock::now();
    if (!head_delivered && !deliver_head()) return false;
    try {
      if (!(*on_chunk)(piece)) stopped = true;
    } catch (...) {
      handler_error = std::current_exception();
    }
    return !stopped && !handler_error;
  }

  bool read_timed_out() {
    if (!read_timeout) return false;
    if (Clock::now() - last_activity <= *read_timeout) return false;
    timed_out = true;
    return true;
  }
};

extern "C" size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  size_t length = size * count;
  return state->take_header_line(std::string_view(data, length)) ? length : 0;
}

extern "C" size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  size_t length = size * count;
  return state->take_body(std::span<const char>(data, length)) ? length : 0;
}

extern "C" int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TransferState*>(user)->read_timed_out() ? 1 : 0;
}

bool is_https(std::string_view url) {
  return starts_with_ignoring_ascii_case(url, "https://");
}
bool is_http(std::string_view url) {
  return starts_with_ignoring_ascii_case(url, "http://");
}

// One proxy entry serves only its own scheme; once an entry exists, nothing from the
// environment applies, not even NO_PROXY.
void apply_proxy(CURL* easy, const HttpClientConfig& config, const std::string& url) {
  if (!config.proxy) return;  // libcurl reads the proxy environment variables itself
  bool serves = config.proxy->serves == ProxyEntry::Scheme::Https ? is_https(url) : is_http(url);
  curl_easy_setopt(easy, CURLOPT_PROXY, serves ? config.proxy->address.c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
}

void apply_connect_timeout(CURL* easy, const HttpClientConfig& config) {
  if (!config.connect_timeout) return;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(*config.connect_timeout).count()));
}

Status build_headers(HeaderList& list, const HttpClientConfig& config, const Headers& extra,
                     const RequestBody& body) {
  for (const auto& header : extra) {
    if (auto ok = check_header(header); !ok) return ok;
    // libcurl sends a header with an empty value only in the "Name;" form.
    std::string line =
        header.second.empty() ? header.first + ";" : header.first + ": " + header.second;
    if (auto ok = list.append(line); !ok) return ok;
  }
  if (config.user_agent && has_line_break_or_nul(*config.user_agent)) {
    return fail("invalid User-Agent");
  }
  // A body goes out at once instead of after a pause for "100 Continue".
  if (body.kind != RequestBody::Kind::None && !has_header(extra, "Expect")) {
    if (auto ok = list.append("Expect:"); !ok) return ok;
  }
  return {};
}

Result<Mime> build_mime(CURL* easy, const std::vector<MultipartPart>& parts) {
  Mime mime(curl_mime_init(easy));
  if (!mime) return fail("out of memory while building a form");
  for (const auto& part : parts) {
    curl_mimepart* field = curl_mime_addpart(mime.get());
    if (field == nullptr) return fail("out of memory while building a form");
    CURLcode code = curl_mime_name(field, part.name.c_str());
    if (code == CURLE_OK) code = curl_mime_data(field, part.data.data(), part.data.size());
    if (code == CURLE_OK && part.file_name)
      code = curl_mime_filename(field, part.file_name->c_str());
    if (code == CURLE_OK && part.content_type)
      code = curl_mime_type(field, part.content_type->c_str());
    if (code != CURLE_OK) return fail(describe(code, nullptr));
  }
  return mime;
}

// Redirects are followed here rather than by libcurl, which would keep the first hop's
// proxy for every later hop whatever its scheme.
void apply_common_options(CURL* easy, const HttpClientConfig& config) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (config.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, config.user_agent->c_str());
  if (auto authorities = settings::ca_file()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, authorities->c_str());
  }
  apply_connect_timeout(easy, config);
}

Status attach_body(CURL* easy, const RequestBody& body, Mime& mime) {
  if (body.kind == RequestBody::Kind::Bytes) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.bytes->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.bytes->data());
  } else if (body.kind == RequestBody::Kind::Multipart) {
    auto built = build_mime(easy, *body.parts);
    if (!built) return fail(built.error());
    mime = std::move(*built);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.get());
  }
  return {};
}

void attach_state(CURL* easy, TransferState& state) {
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_piece);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  if (state.read_timeout) {
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
  }
}

// The parts of a request that a redirect may change on its way.
struct Request {
  const HttpClientConfig& config;
  const Headers& extra;
  RequestBody body;
  HeaderList headers;
};

// A 301, 302 or 303 turns a request with a body into a GET, as browsers do; 307 and 308
// repeat it as it was.
bool redirect_turns_into_get(long status) {
  return status == 301 || status == 302 || status == 303;
}

// The headers that describe a request's body; they go with it when a redirect drops it.
bool describes_body(std::string_view name) {
  return starts_with_ignoring_ascii_case(name, "Content-") ||
         equals_ignoring_ascii_case(name, "Transfer-Encoding") ||
         equals_ignoring_ascii_case(name, "Expect");
}

// Sends the request on as a GET without its body and the headers that described it.
Status drop_body(CURL* easy, Request& request) {
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  if (request.body.kind == RequestBody::Kind::None) return {};
  request.body = {};
  Headers kept;
  std::copy_if(request.extra.begin(), request.extra.end(), std::back_inserter(kept),
               [](const auto& header) { return !describes_body(header.first); });
  HeaderList headers;
  if (auto ok = build_headers(headers, request.config, kept, request.body); !ok) return ok;
  request.headers = std::move(headers);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers.get());
  return {};
}

// What a log line may show of an address: its scheme, host and port, never a login.
std::string origin_of(std::string_view address) {
  auto parsed = url::Url::parse(address);
  return parsed ? parsed->protocol() + "//" + parsed->host() : std::string("?");
}

// An answer that came over HTTPS is never followed to plain HTTP: whoever sits on that
// hop could answer in the secure host's name, down to the digests of what is installed.
Status check_not_downgraded(const std::string& from, const std::string& to) {
  if (!is_https(from) || !is_http(to)) return {};
  log::warn(log::kMain,
            "refused the redirect from {} to {}: a secure request is never followed "
            "to plain HTTP",
            origin_of(from), origin_of(to));
  return fail(fmt::format("refused a redirect from HTTPS to plain HTTP ({})", origin_of(to)));
}

// The whole-request limit spans every hop of a redirect chain.
class Deadline {
 public:
  explicit Deadline(std::optional<std::chrono::seconds> limit)
      : end_(limit ? std::optional(Clock::now() + *limit) : std::nullopt) {}

  // Sets what is left of the limit for the next hop; false when nothing is left.
  bool apply(CURL* easy) const {
    if (!end_) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - Clock::now());
    if (left.count() <= 0) return false;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    return true;
  }

 private:
  std::optional<Clock::time_point> end_;
};

// What one hop came to: the response (or its failure), or the next hop's address.
Status finish_response(TransferState& state, CURLcode code, const char* error_buffer) {
  if (state.handler_error) std::rethrow_exception(state.handler_error);
  if (state.stopped) return {};
  if (state.timed_out) {
    return fail(fmt::format("operation timed out: no data received for {} seconds",
                            state.read_timeout->count()));
  }
  if (code != CURLE_OK) {
    long os_error = 0;
    curl_easy_getinfo(state.easy, CURLINFO_OS_ERRNO, &os_error);
    return fail(describe(code, error_buffer, os_error));
  }
  if (!state.head_delivered) {
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &state.pending.status);
    state.deliver_head();
    if (state.handler_error) std::rethrow_exception(state.handler_error);
  }
  return {};
}

// Sends the request to `address`, then to where each redirect leads, each hop through
// the proxy its own scheme calls for.
Status follow_hops(CURL* easy, Request& request, std::string address, TransferState& state) {
  const HttpClientConfig& config = request.config;
  Deadline deadline(config.total_timeout);
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  for (long followed = 0;; ++followed) {
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    apply_proxy(easy, config, address);
    if (!deadline.apply(easy)) return fail(describe(CURLE_OPERATION_TIMEDOUT, nullptr));
    state.start_hop();
    error_buffer[0] = '\0';
    CURLcode code = curl_easy_perform(easy);
    if (state.handler_error || state.timed_out || !state.redirect_to) {
      return finish_response(state, code, error_buffer);
    }
    if (followed == kMaxRedirects) {
      return fail(fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
    }
    auto next = redirect_address(address, *state.redirect_to);
    if (!next) return fail(next.error());
    if (auto ok = check_not_downgraded(address, *next); !ok) return ok;
    if (redirect_turns_into_get(state.pending.status)) {
      if (auto ok = drop_body(easy, request); !ok) return ok;
    }
    address = std::move(*next);
  }
}

}  // namespace

Status perform(const HttpClientConfig& config, const std::string& url, const Headers& extra,
               const RequestBody& body, const HttpClient::HeadHandler& on_head,
               const HttpClient::ChunkHandler& on_chunk) {
  // Every caller's address goes out as the URL parser writes it, never as typed.
  auto address = request_address(url);
  if (!address) return fail(address.error());
  auto easy = make_easy();
  if (!easy) return fail(easy.error());
  CURL* handle = easy->get();

  Request request{config, extra, body, {}};
  if (auto ok = build_headers(request.headers, config, extra, body); !ok) return ok;

  apply_common_options(handle, config);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers.get());

  Mime mime;
  if (auto ok = attach_body(handle, body, mime); !ok) return ok;

  TransferState state;
  state.on_head = &on_head;
  state.on_chunk = &on_chunk;
  state.easy = handle;
  state.read_timeout = config.read_timeout;
  attach_state(handle, state);
  return follow_hops(handle, request, std::move(*address), state);
}

}  // namespace ks::net::curl

/*
 * Finds a file's size by sending a GET whose head callback records the size and returns false, so
 * the body is never read. get_total_size repeats the request until a head arrives, up to
 * kSizeAttempts times. size_from_head turns a status outside 2xx into -1 and otherwise passes
 * Content-Length to stated_length, which parses it strictly.
 */
#include "download/total_size.hpp"

#include <charconv>
#include <span>

#include "runtime/log.hpp"

namespace ks::download {

namespace {

bool is_printable_ascii(std::string_view text) {
  for (char c : text) {
    // With a signed char, bytes of 0x80 and above are negative and fail the first test. Either
    // way, a header with non-ASCII or control bytes reads as unstated (0) and is never partly
    // parsed.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::int64_t size_from_head(const net::ResponseHead& head) {
  // -1 still sets `size`, so an error status ends the retry loop at once instead of being retried.
  if (head.status < 200 || head.status > 299) return -1;
  return stated_length(head.header("Content-Length"));
}

}  // namespace

std::int64_t stated_length(std::optional<std::string_view> value) {
  if (!value || !is_printable_ascii(*value)) return 0;
  std::string_view digits = *value;
  // from_chars takes a leading "-" but no "+", so a "+" is ours to strip, once.
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  // Refuses an empty rest ("" or "+") and "+-5", which from_chars would otherwise take after the
  // stripped "+".
  if (digits.empty() || (plus && digits.front() == '-')) return 0;
  std::int64_t length = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // Overflow beyond the int64 range and trailing bytes such as "12abc" both count as unstated, 0.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return 0;
  return length;
}

std::int64_t get_total_size(const net::HttpClient& client, const std::string& url,
                            const net::Headers& extra_headers) {
  for (std::uint32_t retries = 0; retries < kSizeAttempts;) {
    std::optional<std::int64_t> size;
    // Only the head matters: returning false releases the answer without its body.
    (void)client.get_streamed(
        url, extra_headers,
        [&size](const net::ResponseHead& head) {
          size = size_from_head(head);
          return false;
        },
        [](std::span<const char>) { return false; });
    if (size) return *size;
    // `retries` grows only when no head arrived; any head, whatever its status, has already
    // returned above.
    ++retries;
    log::debug(log::kDownload, "get total size error {}, retries: {}", url, retries);
  }
  return -1;
}

}  // namespace ks::download

#include "download/part_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "core/ascii.hpp"
#include "download/internal.hpp"

namespace ks::download {

PartPlan plan_parts(std::uint64_t total) {
  if (total <= kSinglePartLimit) return {1, total};
  const std::uint64_t pieces = (total + kPieceSize - 1) / kPieceSize;
  const auto parts = static_cast<std::uint32_t>(std::min<std::uint64_t>(pieces, kMaxParts));
  return {parts, (total + parts - 1) / parts};
}

std::vector<PartRange> part_ranges(std::uint64_t total) {
  const PartPlan plan = plan_parts(total);
  std::vector<PartRange> ranges;
  ranges.reserve(plan.parts);
  for (std::uint32_t i = 0; i < plan.parts; ++i) {
    const bool last = i + 1 == plan.parts;
    const std::uint64_t start = plan.part_size * i;
    const std::uint64_t end = (last ? total : plan.part_size * (i + 1)) - 1;
    ranges.push_back({start, end, last});
  }
  return ranges;
}

PartRange whole_file_range(std::uint64_t total) {
  return {0, total - 1, true};
}

std::string range_header_value(std::uint64_t offset, std::uint64_t end) {
  if (end == 0) return fmt::format("bytes={}-", offset);
  return fmt::format("bytes={}-{}", offset, end);
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of decimal digits; fails on an empty run or a value beyond 64 bits.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
  if (ec != std::errc{} || end != text.data() + digits) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

bool take_literal(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool take_unit(std::string_view& text) {
  constexpr std::string_view kUnit = "bytes";
  if (!starts_with_ignoring_ascii_case(text, kUnit)) return false;
  text.remove_prefix(kUnit.size());
  return true;
}

// A Content-Encoding value is a list of codings applied in order; only "identity" (or
// nothing) leaves the bytes as they are.
bool names_a_coding(std::string_view value) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    const auto coding = trim_blanks(value.substr(0, comma), Blanks::HttpTabOrSpace);
    if (!coding.empty() && !equals_ignoring_ascii_case(coding, kIdentityEncoding)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
  if (!take_unit(text) || !take_literal(text, ' ')) return std::nullopt;
  const auto first = take_number(text);
  if (!first || !take_literal(text, '-')) return std::nullopt;
  const auto last = take_number(text);
  if (!last || *first > *last || !take_literal(text, '/')) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  if (text == "*") return range;
  const auto length = take_number(text);
  if (!length || !text.empty() || *length <= *last) return std::nullopt;
  range.complete_length = length;
  return range;
}

namespace {

constexpr long kOk = 200;
constexpr long kPartialContent = 206;

// A whole-file answer is the file from its first byte, whatever range the part asked for:
// the part it comes to becomes the file's one stream (run_part_attempt), so only the file's
// own size can refuse it.
Result<AcceptedAnswer> judge_whole_file(const net::ResponseHead& head, const PartRequest& request) {
  const auto length = head.content_length();
  if (request.size_known() && length && *length != request.file_size) {
    return fail(fmt::format("whole-file answer of {} bytes for a file of {} bytes", *length,
                            request.file_size));
  }
  return AcceptedAnswer{whole_file_range(request.file_size).end, true, true};
}

Result<AcceptedAnswer> judge_partial(const net::ResponseHead& head, const PartRequest& request) {
  const auto header = head.header("Content-Range");
  const auto range = header ? parse_content_range(*header) : std::nullopt;
  if (!range) {
    return fail(fmt::format("partial answer with unusable Content-Range \"{}\"",
                            header ? std::string(*header) : std::string()));
  }
  if (range->first != request.offset || range->last > request.last_asked()) {
    return fail(fmt::format("Content-Range \"{}\" does not match the range asked from {}", *header,
                            request.offset));
  }
  if (request.size_known() && range->complete_length &&
      *range->complete_length != request.file_size) {
    return fail(fmt::format("Content-Range \"{}\" states another size than the file's {} bytes",
                            *header, request.file_size));
  }
  // Without a known size, a server may stop short of the end asked where it says the file
  // ends; with one, the planned end is where the file ends.
  const bool file_ends_there =
      !request.size_known() && (range->complete_length ? *range->complete_length == range->last + 1
                                                       : request.reaches_file_end);
  const bool finishes = range->last == request.last_asked() || file_ends_there;
  return AcceptedAnswer{range->last, false, finishes};
}

}  // namespace

std::uint64_t PartRequest::last_asked() const {
  return end == 0 && !size_known() ? std::numeric_limits<std::uint64_t>::max() : end;
}

std::optional<std::string> body_encoding(const net::ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (equals_ignoring_ascii_case(name, "content-encoding") && names_a_coding(value)) return value;
  }
  return std::nullopt;
}

Result<AcceptedAnswer> judge_part_answer(const net::ResponseHead& head,
                                         const PartRequest& request) {
  // Encoded bytes are not the file's bytes, whatever range they claim to be.
  if (auto coding = body_encoding(head)) {
    return fail(fmt::format("answer encoded with Content-Encoding \"{}\"", *coding));
  }
  if (head.status == kPartialContent) return judge_partial(head, request);
  if (head.status == kOk) return judge_whole_file(head, request);
  return fail(fmt::format("unexpected answer status {}", head.status));
}

}  // namespace ks::download

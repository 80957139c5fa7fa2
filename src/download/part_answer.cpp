/*
 * Checks a response head against what one part attempt asked for: a 206 against its Content-Range,
 * a 200 only when the request covers the whole file, and any other status is refused. An accepted
 * answer gives the last byte that may be written and whether reaching it finishes the part.
 */
#include "download/part_answer.hpp"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "download/content_range.hpp"

namespace ks::download {

namespace {

constexpr long kOk = 200;
constexpr long kPartialContent = 206;

Result<AcceptedAnswer> judge_whole_file(const net::ResponseHead& head, const PartRequest& request) {
  // A 200 carries the file from byte 0, so it fits only a request starting at 0 that runs to the
  // file's end.
  if (request.offset != 0 || !request.reaches_file_end) {
    return fail(fmt::format("server ignored the range starting at {}", request.offset));
  }
  const auto length = head.content_length();
  if (request.size_known() && length && *length != request.file_size) {
    return fail(fmt::format("whole-file answer of {} bytes for a file of {} bytes", *length,
                            request.file_size));
  }
  return AcceptedAnswer{request.last_asked(), true, true};
}

Result<AcceptedAnswer> judge_partial(const net::ResponseHead& head, const PartRequest& request) {
  const auto header = head.header("Content-Range");
  const auto range = header ? parse_content_range(*header) : std::nullopt;
  if (!range) {
    return fail(fmt::format("partial answer with unusable Content-Range \"{}\"",
                            header ? std::string(*header) : std::string()));
  }
  // Asked 1000-1999, a Content-Range of 1000-1499 passes as a short answer, while 900-1499 or
  // 1000-2499 is refused.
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
  // With unknown size and an open request, bytes 0-99/100 finishes the part because the total is
  // 100; with a known size only reaching the planned end does.
  const bool finishes = range->last == request.last_asked() || file_ends_there;
  return AcceptedAnswer{range->last, false, finishes};
}

}  // namespace

std::uint64_t PartRequest::last_asked() const {
  // An open request of unknown size has no planned end, so the maximum stands in as "up to the
  // file's end".
  return end == 0 && !size_known() ? std::numeric_limits<std::uint64_t>::max() : end;
}

Result<AcceptedAnswer> judge_part_answer(const net::ResponseHead& head,
                                         const PartRequest& request) {
  if (head.status == kPartialContent) return judge_partial(head, request);
  if (head.status == kOk) return judge_whole_file(head, request);
  return fail(fmt::format("unexpected answer status {}", head.status));
}

}  // namespace ks::download

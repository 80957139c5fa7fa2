#include "download/internal.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/log.hpp"
#include "url/masking.hpp"

namespace ks::download {

namespace {

constexpr long kOk = 200;

// libcurl hands bodies over in pieces of at most 16 KiB; writing and reporting each piece
// on its own costs a system call and two thread hand-offs per piece. Pieces are gathered
// up to this size, or for at most this long, before they are written and counted.
constexpr std::size_t kGatherBytes = 256 * 1024;
constexpr auto kGatherTime = std::chrono::milliseconds(50);

// One request for the part's missing bytes. Owns the part's write position while it runs;
// a failed attempt hands back where the next one starts.
class PartAttempt {
 public:
  PartAttempt(const PartCursor& cursor, SharedFile::Writer writer, const FileTransfer& transfer)
      : cursor_(cursor),
        writer_(writer),
        source_(transfer.source),
        file_size_(transfer.remote.planned_total()),
        file_(*transfer.file),
        counts_(transfer.counts),
        request_(request_for(cursor)),
        offset_(cursor.offset) {}

  AttemptResult run() {
    const net::Headers headers = request_headers(own_headers(), source_.extra_headers);
    const Status transfer = source_.client.get_streamed(
        source_.url, headers, [this](const net::ResponseHead& head) { return on_head(head); },
        [this](std::span<const char> chunk) { return on_chunk(chunk); });
    // Bytes that arrived before a broken connection are good: keep them for the resume.
    flush();
    return conclude(transfer);
  }

 private:
  PartRequest request_for(const PartCursor& cursor) const {
    return {cursor.offset, cursor.range.end, cursor.range.reaches_file_end, file_size_};
  }

  bool begins_stream() const { return cursor_.whole_stream && cursor_.offset == 0; }

  // A stream that begins asks for the whole file; every other request asks for the bytes
  // still missing, of the version the part holds only.
  net::Headers own_headers() const {
    net::Headers own;
    if (begins_stream()) return own;
    own.emplace_back("Range", range_header_value(cursor_.offset, cursor_.range.end));
    if (auto tag = cursor_.version.if_range()) own.emplace_back("If-Range", std::move(*tag));
    return own;
  }

  bool on_head(const net::ResponseHead& head) {
    head_seen_ = true;
    if (file_.closed_to(writer_)) {
      stopped_ = true;
      return false;
    }
    // A whole-file answer is one version from the first byte: it may begin a stream whatever
    // came before, except where ranged parts hold bytes it must agree with.
    const bool whole_answer = head.status == kOk || begins_stream();
    if (!cursor_.whole_stream || !whole_answer) {
      if (auto change = cursor_.version.change_in(head)) return refuse_version(std::move(*change));
    }
    if (whole_answer) return begin_stream(head);
    return accept(judge_part_answer(head, request_));
  }

  bool refuse_version(std::string change) {
    refusal_ = std::move(change);
    if (cursor_.whole_stream) {
      // The stream's bytes so far are its own answer's version only: it begins again.
      restart_ = true;
    } else {
      // Bytes of another version would make the file a mix of two: all of it is void now.
      file_.discard();
    }
    return false;
  }

  bool accept(Result<AcceptedAnswer> verdict) {
    if (!verdict) {
      refusal_ = verdict.error().message();
      return false;
    }
    answer_ = *verdict;
    return true;
  }

  // Takes the file whole: from now on only this part writes, all of it, from the first byte.
  bool begin_stream(const net::ResponseHead& head) {
    PartCursor stream{whole_file_range(file_size_), 0, true, FileVersion::from_head(head)};
    if (!accept(judge_part_answer(head, request_for(stream)))) return false;
    if (!file_.take_whole(writer_)) {
      stopped_ = true;
      return false;
    }
    if (!cursor_.whole_stream) {
      log::info(log::kDownload,
                "{} answered part {}-{} with the whole file, which the part takes as the file's "
                "one stream",
                url::without_password(source_.url), cursor_.range.start, cursor_.range.end);
    }
    cursor_ = std::move(stream);
    request_ = request_for(cursor_);
    offset_ = 0;
    return true;
  }

  bool on_chunk(std::span<const char> chunk) {
    const std::uint64_t room = room_left();
    if (chunk.size() > room) {
      overrun_ = true;
      chunk = chunk.first(static_cast<std::size_t>(room));
    }
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    const bool due = pending_.size() >= kGatherBytes ||
                     std::chrono::steady_clock::now() - last_flush_ >= kGatherTime;
    if (due && !flush()) return false;
    return !overrun_;
  }

  // Writes the gathered bytes at the part's position and reports their count.
  bool flush() {
    last_flush_ = std::chrono::steady_clock::now();
    if (pending_.empty() || fatal_ || stopped_) return !fatal_ && !stopped_;
    auto written = file_.write_at(writer_, offset_, pending_);
    if (!written) {
      fatal_ = written.error();
      return false;
    }
    const std::uint64_t count = pending_.size();
    pending_.clear();
    if (!*written) {
      stopped_ = true;
      return false;
    }
    offset_ += count;
    if (auto sent = counts_.send({**written, count}); !sent) {
      fatal_ = sent.error();
      return false;
    }
    return true;
  }

  // Bytes the accepted answer may still write; nothing past its last byte reaches the file.
  std::uint64_t room_left() const {
    const std::uint64_t position = offset_ + pending_.size();
    if (position > answer_->last_byte) return 0;
    const std::uint64_t span = answer_->last_byte - position;
    return span == std::numeric_limits<std::uint64_t>::max() ? span : span + 1;
  }

  AttemptResult conclude(const Status& transfer) {
    if (fatal_) return *fatal_;
    if (stopped_) {
      // A discarded file ends every part; a file that another part took whole is its alone.
      if (file_.discarded()) return resume_later(std::nullopt);
      return AttemptSuperseded{};
    }
    // A request without an answer names the client's reason (a refused connection, a
    // process out of descriptors), so that a part that gives up says why.
    if (!head_seen_) {
      return resume_later(transfer ? std::nullopt
                                   : std::optional<std::string>(transfer.error().message()));
    }
    if (refusal_) return restart_ ? fail_at(0, refusal_) : resume_later(refusal_);
    // Another part met another version of the file; it has said so.
    if (file_.discarded()) return resume_later(std::nullopt);
    if (overrun_ && answer_->whole_file) {
      // The file is longer than the size request said, so what was written is not trusted:
      // the next attempt starts the part again.
      return fail_at(request_.offset, fmt::format("whole-file answer runs past the file's {} bytes",
                                                  request_.file_size));
    }
    // A partial answer that ran past its range was cut where the range ends; once every
    // byte asked for is written, how the connection ended does not matter.
    if (offset_ > request_.last_asked()) return AttemptDone{};
    if (!transfer) return resume_later(transfer.error().message());
    // Without a known size the body of a whole-file answer is the file, however long.
    if (answer_->whole_file && !request_.size_known()) return AttemptDone{};
    if (offset_ != answer_->last_byte + 1) {
      return resume_later(fmt::format("answer ended before byte {}", answer_->last_byte));
    }
    if (answer_->finishes_part) return AttemptDone{};
    return resume_later(
        fmt::format("answer stopped at byte {} inside the range asked", answer_->last_byte));
  }

  AttemptFailed fail_at(std::uint64_t offset, std::optional<std::string> reason) const {
    PartCursor next = cursor_;
    next.offset = offset;
    return AttemptFailed{std::move(next), std::move(reason)};
  }

  // Every byte written so far is kept: the next attempt asks for the rest.
  AttemptFailed resume_later(std::optional<std::string> reason) const {
    return fail_at(offset_, std::move(reason));
  }

  PartCursor cursor_;
  const SharedFile::Writer writer_;
  const FileSource& source_;
  const std::uint64_t file_size_;
  SharedFile& file_;
  const runtime::Sender<WrittenBytes>& counts_;
  PartRequest request_;
  std::uint64_t offset_;
  bool head_seen_ = false;
  bool overrun_ = false;
  bool stopped_ = false;  // the file was discarded or taken whole by another part
  bool restart_ = false;  // the stream met another version: it begins again from byte 0
  std::optional<std::string> refusal_;
  std::optional<AcceptedAnswer> answer_;
  std::optional<Error> fatal_;
  std::vector<char> pending_;
  std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

}  // namespace

AttemptResult run_part_attempt(const PartCursor& cursor, SharedFile::Writer writer,
                               const FileTransfer& transfer) {
  return PartAttempt(cursor, writer, transfer).run();
}

}  // namespace ks::download

#include "download/part_attempt.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "download/file_version.hpp"
#include "download/internal.hpp"
#include "download/part_plan.hpp"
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

// The ways an attempt ends, each recorded where it is decided.
// Writing the file or sending a count failed: the part ends with that error.
struct WriteFailed {
  Error error;
};
// The file was discarded, or another part took it whole.
struct ClosedToWriter {};
// The stream's answer is of another version than its bytes so far: it begins again.
struct StreamRestart {
  std::string reason;
};
// The answer's head does not fit what was asked.
struct AnswerRefused {
  std::string reason;
};
// No answer was taken; the client's reason, when it gave one.
struct Unanswered {
  std::optional<std::string> reason;
};
// Another part met another version of the file.
struct FileDiscarded {};
// A whole-file answer ran past the size the size request stated.
struct WholeFileOverran {};
// Every byte asked for is in the file.
struct AllWritten {};
// The answer ended short of the bytes it was to bring.
struct AnswerBroke {
  std::string reason;
};

// When an attempt records two endings, the one listed first here wins: a failed write ends
// the part whatever else happened; a file closed to the part makes its answer moot; a head
// that was refused, or never came, says why nothing was written; a discarded file voids
// whatever the answer brought; a whole-file answer longer than the file is not trusted even
// where it filled the part.
using Ending = std::variant<WriteFailed, ClosedToWriter, StreamRestart, AnswerRefused, Unanswered,
                            FileDiscarded, WholeFileOverran, AllWritten, AnswerBroke>;

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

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
    if (file_.closed_to(writer_)) return record(ClosedToWriter{});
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
    // The stream's bytes so far are its own answer's version only: it begins again.
    if (cursor_.whole_stream) return record(StreamRestart{std::move(change)});
    // Bytes of another version would make the file a mix of two: all of it is void now.
    file_.discard();
    return record(AnswerRefused{std::move(change)});
  }

  bool accept(Result<AcceptedAnswer> verdict) {
    if (!verdict) return record(AnswerRefused{verdict.error().message()});
    answer_ = *verdict;
    return true;
  }

  // Takes the file whole: from now on only this part writes, all of it, from the first byte.
  bool begin_stream(const net::ResponseHead& head) {
    PartCursor stream{whole_file_range(file_size_), 0, true, FileVersion::from_head(head)};
    if (!accept(judge_part_answer(head, request_for(stream)))) return false;
    if (!file_.take_whole(writer_)) return record(ClosedToWriter{});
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
    const bool overran = chunk.size() > room;
    if (overran) {
      chunk = chunk.first(static_cast<std::size_t>(room));
      // The file is longer than the size request said, so what was written is not trusted.
      if (answer_->whole_file) record(WholeFileOverran{});
    }
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    const bool due = pending_.size() >= kGatherBytes ||
                     std::chrono::steady_clock::now() - last_flush_ >= kGatherTime;
    if (due && !flush()) return false;
    return !overran;
  }

  // Writes the gathered bytes at the part's position and reports their count.
  bool flush() {
    last_flush_ = std::chrono::steady_clock::now();
    if (writing_ended()) return false;
    if (pending_.empty()) return true;
    auto written = file_.write_at(writer_, offset_, pending_);
    if (!written) return record(WriteFailed{written.error()});
    const std::uint64_t count = pending_.size();
    pending_.clear();
    if (!*written) return record(ClosedToWriter{});
    offset_ += count;
    if (auto sent = counts_.send({**written, count}); !sent) {
      return record(WriteFailed{sent.error()});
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

  // Keeps the ending that ranks first (see Ending); returns false, so that a decision that
  // ends the attempt can end the transfer with it.
  bool record(Ending ending) {
    if (!ending_ || ending.index() < ending_->index()) ending_ = std::move(ending);
    return false;
  }

  // Once writing failed or the file is closed to the part, nothing more is written.
  bool writing_ended() const {
    return ending_ && (std::holds_alternative<WriteFailed>(*ending_) ||
                       std::holds_alternative<ClosedToWriter>(*ending_));
  }

  AttemptResult conclude(const Status& transfer) {
    // Without an answer taken, and unless its head was refused or found the file closed
    // (endings that rank first), the request got no answer: the client's reason (a refused
    // connection, a process out of descriptors) tells why, so that a part that gives up says
    // why.
    if (!answer_) {
      record(Unanswered{transfer ? std::nullopt
                                 : std::optional<std::string>(transfer.error().message())});
    }
    // Another part met another version of the file; it has said so.
    if (file_.discarded()) record(FileDiscarded{});
    if (answer_) record(answer_ending(transfer));
    return result_of(*ending_);
  }

  // How the accepted answer's transfer ended.
  Ending answer_ending(const Status& transfer) const {
    // A partial answer that ran past its range was cut where the range ends; once every
    // byte asked for is written, how the connection ended does not matter.
    if (offset_ > request_.last_asked()) return AllWritten{};
    if (!transfer) return AnswerBroke{transfer.error().message()};
    // Without a known size the body of a whole-file answer is the file, however long.
    if (answer_->whole_file && !request_.size_known()) return AllWritten{};
    if (offset_ != answer_->last_byte + 1) {
      return AnswerBroke{fmt::format("answer ended before byte {}", answer_->last_byte)};
    }
    if (answer_->finishes_part) return AllWritten{};
    return AnswerBroke{
        fmt::format("answer stopped at byte {} inside the range asked", answer_->last_byte)};
  }

  // What the part does next after each ending.
  AttemptResult result_of(const Ending& ending) const {
    return std::visit(
        Overloaded{
            [](const WriteFailed& failed) -> AttemptResult { return failed.error; },
            [this](ClosedToWriter) -> AttemptResult {
              // A discarded file ends every part; a file that another part took whole is its
              // alone.
              if (file_.discarded()) return resume_later(std::nullopt);
              return AttemptSuperseded{};
            },
            [this](const StreamRestart& restart) -> AttemptResult {
              return fail_at(0, restart.reason);
            },
            [this](const AnswerRefused& refused) -> AttemptResult {
              return resume_later(refused.reason);
            },
            [this](const Unanswered& unanswered) -> AttemptResult {
              return resume_later(unanswered.reason);
            },
            [this](FileDiscarded) -> AttemptResult { return resume_later(std::nullopt); },
            [this](WholeFileOverran) -> AttemptResult {
              // The next attempt starts the part again.
              return fail_at(request_.offset,
                             fmt::format("whole-file answer runs past the file's {} bytes",
                                         request_.file_size));
            },
            [](AllWritten) -> AttemptResult { return AttemptDone{}; },
            [this](const AnswerBroke& broke) -> AttemptResult {
              return resume_later(broke.reason);
            },
        },
        ending);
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
  std::optional<AcceptedAnswer> answer_;
  std::optional<Ending> ending_;  // the first-ranking ending recorded so far
  std::vector<char> pending_;
  std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

}  // namespace

AttemptResult run_part_attempt(const PartCursor& cursor, SharedFile::Writer writer,
                               const FileTransfer& transfer) {
  return PartAttempt(cursor, writer, transfer).run();
}

}  // namespace ks::download

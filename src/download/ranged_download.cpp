#include "download/internal.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/login.hpp"
#include "core/path_rules.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"

namespace ks::download {

namespace {

constexpr std::size_t kCountCapacity = 100;

// Our own headers first, then the caller's in their order.
net::Headers request_headers(net::Headers own, const net::Headers& extra_headers) {
  own.emplace_back("Accept-Encoding", kIdentityEncoding);
  own.insert(own.end(), extra_headers.begin(), extra_headers.end());
  return own;
}

// What the size request's answer tells; nothing when no download can follow from it.
std::optional<RemoteFile> remote_file_from_head(const net::ResponseHead& head,
                                                const std::string& url) {
  if (head.status < 200 || head.status > 299) return std::nullopt;
  // An encoded answer's length is not the file's.
  if (auto coding = body_encoding(head)) {
    log::info(log::kDownload, "size request of {} answered with Content-Encoding \"{}\"",
              without_password(url), *coding);
    return std::nullopt;
  }
  const auto length = stated_length(head.header("Content-Length"));
  if (length && *length < 0) return std::nullopt;
  RemoteFile remote{std::nullopt, FileVersion::from_head(head)};
  if (length) remote.size = static_cast<std::uint64_t>(*length);
  return remote;
}

}  // namespace

std::optional<RemoteFile> probe_remote_file(const FileSource& source) {
  const net::Headers headers = request_headers({}, source.extra_headers);
  for (std::uint32_t retries = 0; retries < kSizeAttempts;) {
    bool answered = false;
    std::optional<RemoteFile> remote;
    // Only the head matters: returning false releases the answer without its body.
    (void)source.client.get_streamed(
        source.url, headers,
        [&](const net::ResponseHead& head) {
          answered = true;
          remote = remote_file_from_head(head, source.url);
          return false;
        },
        [](std::span<const char>) { return false; });
    if (answered) return remote;
    ++retries;
    log::debug(log::kDownload, "get total size error {}, retries: {}", without_password(source.url),
               retries);
  }
  return std::nullopt;
}

namespace {

struct AttemptDone {};
struct AttemptFailed {
  std::uint64_t resume_at = 0;        // the part's first missing byte: the next attempt's offset
  std::optional<std::string> reason;  // nothing when the client gave no reason
};
using AttemptResult = std::variant<AttemptDone, AttemptFailed, Error>;

// libcurl hands bodies over in pieces of at most 16 KiB; writing and reporting each piece
// on its own costs a system call and two thread hand-offs per piece. Pieces are gathered
// up to this size, or for at most this long, before they are written and counted.
constexpr std::size_t kGatherBytes = 256 * 1024;
constexpr auto kGatherTime = std::chrono::milliseconds(50);

// One request for the part's missing bytes. Owns the part's write position while it runs;
// a failed attempt hands back where the next one resumes.
class PartAttempt {
 public:
  PartAttempt(const PartRequest& request, const FileTransfer& transfer)
      : request_(request),
        source_(transfer.source),
        version_(transfer.remote.version),
        file_(*transfer.file),
        counts_(transfer.counts),
        offset_(request.offset) {}

  AttemptResult run() {
    net::Headers own;
    own.emplace_back("Range", range_header_value(request_.offset, request_.end));
    if (auto tag = version_.if_range()) own.emplace_back("If-Range", std::move(*tag));
    const net::Headers headers = request_headers(std::move(own), source_.extra_headers);
    const Status transfer = source_.client.get_streamed(
        source_.url, headers, [this](const net::ResponseHead& head) { return on_head(head); },
        [this](std::span<const char> chunk) { return on_chunk(chunk); });
    // Bytes that arrived before a broken connection are good: keep them for the resume.
    flush();
    return conclude(transfer);
  }

 private:
  bool on_head(const net::ResponseHead& head) {
    head_seen_ = true;
    // Bytes of another version would make the file a mix of two: all of it is void now.
    if (auto change = version_.change_in(head)) {
      file_.discard();
      refusal_ = std::move(change);
      return false;
    }
    auto verdict = judge_part_answer(head, request_);
    if (!verdict) {
      refusal_ = verdict.error().message();
      return false;
    }
    answer_ = *verdict;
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
    if (file_.discarded()) {
      pending_.clear();
      return false;
    }
    if (pending_.empty() || fatal_) return !fatal_;
    if (auto written = file_.write_at(offset_, pending_); !written) {
      fatal_ = written.error();
      return false;
    }
    offset_ += pending_.size();
    const std::uint64_t count = pending_.size();
    pending_.clear();
    if (auto sent = counts_.send(count); !sent) {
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
    // A request without an answer names the client's reason (a refused connection, a
    // process out of descriptors), so that a part that gives up says why.
    if (!head_seen_) {
      return resume_later(transfer ? std::nullopt
                                   : std::optional<std::string>(transfer.error().message()));
    }
    if (refusal_) return resume_later(refusal_);
    // Another part met another version of the file; it has said so.
    if (file_.discarded()) return resume_later(std::nullopt);
    if (overrun_ && answer_->whole_file) {
      // The file is longer than the size request said, so what was written is not trusted:
      // the next attempt starts the part again.
      return AttemptFailed{
          request_.offset,
          fmt::format("whole-file answer runs past the file's {} bytes", request_.file_size)};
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

  // Every byte written so far is kept: the next attempt asks for the rest.
  AttemptFailed resume_later(std::optional<std::string> reason) const {
    return AttemptFailed{offset_, std::move(reason)};
  }

  const PartRequest request_;
  const FileSource& source_;
  const FileVersion& version_;
  SharedFile& file_;
  const runtime::Sender<std::uint64_t>& counts_;
  std::uint64_t offset_;
  bool head_seen_ = false;
  bool overrun_ = false;
  std::optional<std::string> refusal_;
  std::optional<AcceptedAnswer> answer_;
  std::optional<Error> fatal_;
  std::vector<char> pending_;
  std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

}  // namespace

Result<PartOutcome> download_part(PartRange range, FileTransfer transfer) {
  const std::string& url = transfer.source.url;
  log::debug(log::kDownload, "start download {} part: {} {}", without_password(url), range.start,
             range.end);
  std::uint64_t offset = range.start;
  std::uint32_t retries = 0;
  bool complete = false;
  // A discarded file is not worth another attempt: the whole download starts again.
  while (retries < kPartAttempts && !transfer.file->discarded()) {
    const PartRequest request{offset, range.end, range.reaches_file_end,
                              transfer.remote.planned_total()};
    auto result = PartAttempt(request, transfer).run();
    if (auto* fatal = std::get_if<Error>(&result)) return fail(std::move(*fatal));
    if (std::holds_alternative<AttemptDone>(result)) {
      complete = true;
      break;
    }
    ++retries;
    auto& failed = std::get<AttemptFailed>(result);
    offset = failed.resume_at;
    if (failed.reason) {
      log::info(log::kDownload, "part retries {}, offset {}, download error: {}", retries, offset,
                *failed.reason);
    }
  }
  log::debug(log::kDownload, "end download {} part: {}-{}", without_password(url), range.start,
             range.end);
  return complete ? PartOutcome::Complete : PartOutcome::GaveUp;
}

namespace {

using PartTask = runtime::TaskHandle<Result<PartOutcome>>;

std::vector<PartTask> start_parts(const std::vector<PartRange>& ranges,
                                  const FileTransfer& transfer) {
  std::vector<PartTask> tasks;
  tasks.reserve(ranges.size());
  for (const auto& range : ranges) {
    tasks.push_back(runtime::spawn(
        [range, transfer]() mutable { return download_part(range, std::move(transfer)); }));
  }
  return tasks;
}

Status discard_mixed_file(const std::filesystem::path& destination, const std::string& url) {
  log::info(log::kDownload, "{} changed on the server during the download, removing {}",
            without_password(url), destination.string());
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  return fail("the file changed on the server during the download");
}

std::optional<Error> part_shortfall(const PartRange& range, const Result<PartOutcome>& outcome) {
  if (!outcome) return outcome.error();
  if (*outcome == PartOutcome::GaveUp) {
    return Error(fmt::format("part {}-{} did not finish", range.start, range.end));
  }
  return std::nullopt;
}

}  // namespace

Status download_parts(const FileSource& source, const RemoteFile& remote,
                      const std::filesystem::path& destination,
                      runtime::Sender<std::uint64_t> counts) {
  const std::uint64_t total = remote.planned_total();
  const PartPlan plan = remote.known_empty() ? PartPlan{0, 0} : plan_parts(total);
  log::debug(log::kDownload, "{} total_size is: {}, parts is: {}, part_size is: {}",
             without_password(source.url), total, plan.parts, plan.part_size);
  auto file = SharedFile::create(destination);
  if (!file) return fail(file.error());
  if (remote.known_empty()) return {};
  const auto ranges = part_ranges(total);
  // Our own sender must not keep the count channel alive: the parts hold the only ones.
  auto tasks = start_parts(ranges, FileTransfer{source, remote, *file, std::move(counts)});

  std::optional<Error> first_shortfall;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    auto ended = tasks[i].join();
    if (!ended) return fail(ended.error().message);
    if (auto shortfall = part_shortfall(ranges[i], *ended); shortfall && !first_shortfall) {
      first_shortfall = std::move(shortfall);
    }
  }
  if ((*file)->discarded()) return discard_mixed_file(destination, source.url);
  if (first_shortfall) return fail(std::move(*first_shortfall));
  return {};
}

Result<std::string> download_file(const std::string& key, const std::string& url,
                                  const std::filesystem::path& folder,
                                  const net::HttpClient& client, const net::Headers& extra_headers,
                                  runtime::Sender<DownloadProgress> progress) {
  auto name = file_name_from_url(url);
  if (!name) return fail(kDownloadError);
  return download_file_as(key, FileSource{client, url, extra_headers}, folder, *name,
                          std::move(progress));
}

Result<std::string> download_file_as(const std::string& key, const FileSource& source,
                                     const std::filesystem::path& folder, const std::string& name,
                                     runtime::Sender<DownloadProgress> progress) {
  // Only a name that stays one entry of the folder is used: an address must not be able to
  // put the file elsewhere, and an empty name would make the folder itself look downloaded.
  if (!is_plain_file_name(name)) return fail(kDownloadError);
  const std::filesystem::path destination = folder / name;
  log::info(log::kDownload, "start download {} to {}", key, destination.string());

  auto remote = probe_remote_file(source);
  if (!remote) return fail(kDownloadError);

  auto [count_sender, count_receiver] = runtime::make_channel<std::uint64_t>(kCountCapacity);
  auto transfer = runtime::spawn([source, remote = std::move(*remote), destination,
                                  counts = std::move(count_sender)]() mutable {
    return download_parts(source, remote, destination, std::move(counts));
  });

  std::uint64_t downloaded = 0;
  while (auto count = count_receiver.recv()) {
    downloaded += *count;
    // The parts stop by themselves at their next chunk once this receiver is gone.
    if (auto sent = progress.send({key, downloaded}); !sent) return fail(sent.error());
  }

  auto ended = transfer.join();
  if (!ended) return fail(ended.error().message);
  if (!*ended) return fail(kDownloadError);
  std::error_code ec;
  if (!std::filesystem::exists(destination, ec)) return fail(kDownloadError);
  return destination.string();
}

}  // namespace ks::download

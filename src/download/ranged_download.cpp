/*
 * Downloads one remote file into a folder. A body-less GET first learns the file's size and
 * version. That result decides between up to four ranged parts and a single whole-answer stream.
 * Each part runs as its own task and writes into one SharedFile under a writer number equal to its
 * range index. Each written chunk sends a WrittenBytes count, which download_file_as turns into
 * progress messages until every part has ended. The outcomes are then joined: a changed file
 * outranks a missing part, and the file must exist before its path is returned.
 */
#include "download/ranged_download.hpp"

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

#include "core/path_rules.hpp"
#include "download/file_version.hpp"
#include "download/internal.hpp"
#include "download/part_attempt.hpp"
#include "download/part_plan.hpp"
#include "download/progress.hpp"
#include "download/shared_file.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "url/masking.hpp"

namespace ks::download {

namespace {

// The capacity of the count channel between the part tasks and the progress loop in
// download_file_as.
constexpr std::size_t kCountCapacity = 100;

// What the size request's answer tells; nothing when no download can follow from it.
std::optional<RemoteFile> remote_file_from_head(const net::ResponseHead& head,
                                                const std::string& url) {
  if (!head.succeeded()) return std::nullopt;
  // An encoded answer's length is not the file's.
  if (auto coding = body_encoding(head)) {
    log::info(log::kDownload, "size request of {} answered with Content-Encoding \"{}\"",
              url::without_password(url), *coding);
    return std::nullopt;
  }
  // A missing or unreadable Content-Length states no size; a negative one allows no download.
  const auto length = head.header("Content-Length").and_then(net::signed_decimal_length);
  // A negative length means no download. A missing or unreadable header leaves the size empty but
  // still yields a RemoteFile with the head's version.
  if (length && *length < 0) return std::nullopt;
  RemoteFile remote{std::nullopt, FileVersion::from_head(head)};
  if (length) remote.size = static_cast<std::uint64_t>(*length);
  return remote;
}

}  // namespace

net::Headers request_headers(net::Headers own, const net::Headers& extra_headers) {
  own.emplace_back("Accept-Encoding", kIdentityEncoding);
  own.insert(own.end(), extra_headers.begin(), extra_headers.end());
  return own;
}

std::optional<RemoteFile> probe_remote_file(const FileSource& source) {
  const net::Headers headers = request_headers({}, source.extra_headers);
  // Only a request that got no head at all counts as a retry. Any answered head ends the loop at
  // once, even one outside 2xx, which yields nothing.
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
    log::debug(log::kDownload, "get total size error {}, retries: {}",
               url::without_password(source.url), retries);
  }
  return std::nullopt;
}

Result<PartOutcome> download_part(PartRange range, SharedFile::Writer writer,
                                  FileTransfer transfer) {
  const std::string& url = transfer.source.url;
  log::debug(log::kDownload, "start download {} part: {} {}", url::without_password(url),
             range.start, range.end);
  const bool whole_stream = transfer.source.mode == FetchMode::WholeAnswer;
  // A stream takes the version of the answer that begins it.
  PartCursor cursor{range, range.start, whole_stream,
                    whole_stream ? FileVersion{} : transfer.remote.version};
  std::uint32_t retries = 0;
  // The outcome stays GaveUp when the loop stops at the discarded check or after kPartAttempts
  // failures. download_parts checks for a discarded file before it reports a missing part.
  PartOutcome outcome = PartOutcome::GaveUp;
  while (retries < kPartAttempts) {
    // A discarded file is not worth another attempt: the whole download starts again.
    if (transfer.file->discarded()) break;
    // The file's one stream rewrites this range as well, so stopping here leaves no hole.
    if (transfer.file->closed_to(writer)) {
      outcome = PartOutcome::Superseded;
      break;
    }
    auto result = run_part_attempt(cursor, writer, transfer);
    // A fatal error ends the part without another attempt.
    if (auto* fatal = std::get_if<Error>(&result)) return fail(std::move(*fatal));
    if (std::holds_alternative<AttemptDone>(result)) {
      outcome = PartOutcome::Complete;
      break;
    }
    if (std::holds_alternative<AttemptSuperseded>(result)) {
      outcome = PartOutcome::Superseded;
      break;
    }
    ++retries;
    auto& failed = std::get<AttemptFailed>(result);
    // The next attempt resumes from the cursor the failed attempt left, at its first missing byte.
    cursor = std::move(failed.next);
    if (failed.reason) {
      log::info(log::kDownload, "part retries {}, offset {}, download error: {}", retries,
                cursor.offset, *failed.reason);
    }
  }
  log::debug(log::kDownload, "end download {} part: {}-{}", url::without_password(url), range.start,
             range.end);
  return outcome;
}

namespace {

using PartTask = runtime::TaskHandle<Result<PartOutcome>>;

std::vector<PartTask> start_parts(const std::vector<PartRange>& ranges,
                                  const FileTransfer& transfer) {
  std::vector<PartTask> tasks;
  tasks.reserve(ranges.size());
  // The writer number is the range's index, so part i writes as Writer i. Each task gets its own
  // copy of the transfer, including a count sender.
  for (SharedFile::Writer writer = 0; writer < ranges.size(); ++writer) {
    tasks.push_back(runtime::spawn([range = ranges[writer], writer, transfer]() mutable {
      return download_part(range, writer, std::move(transfer));
    }));
  }
  return tasks;
}

std::unexpected<DownloadFailure> transfer_failure(Error error) {
  return std::unexpected<DownloadFailure>(std::in_place, std::move(error));
}

std::unexpected<DownloadFailure> discard_mixed_file(const std::filesystem::path& destination,
                                                    const std::string& url) {
  log::info(log::kDownload, "{} changed on the server during the download, removing {}",
            url::without_password(url), destination.string());
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  return std::unexpected<DownloadFailure>(
      std::in_place, Error("the file changed on the server during the download"), true);
}

std::optional<Error> part_shortfall(const PartRange& range, const Result<PartOutcome>& outcome) {
  // A part that returned an error passes it on unchanged.
  if (!outcome) return outcome.error();
  if (*outcome == PartOutcome::GaveUp) {
    return Error(fmt::format("part {}-{} did not finish", range.start, range.end));
  }
  return std::nullopt;
}

// The parts of the file: up to four ranges, or the one stream of a whole-file answer.
std::vector<PartRange> planned_ranges(const FileSource& source, std::uint64_t total) {
  if (source.mode == FetchMode::WholeAnswer) return {whole_file_range(total)};
  return part_ranges(total);
}

PartPlan logged_plan(const FileSource& source, const RemoteFile& remote) {
  // A file known to be empty gets a plan of zero parts. It is only logged.
  if (remote.known_empty()) return {0, 0};
  const std::uint64_t total = remote.planned_total();
  if (source.mode == FetchMode::WholeAnswer) {
    log::info(log::kDownload,
              "{} is fetched as one whole-file answer: its version changed between answers",
              url::without_password(source.url));
    return {1, total};
  }
  return plan_parts(total);
}

}  // namespace

TransferStatus download_parts(const FileSource& source, const RemoteFile& remote,
                              const std::filesystem::path& destination,
                              runtime::Sender<WrittenBytes> counts) {
  const std::uint64_t total = remote.planned_total();
  const PartPlan plan = logged_plan(source, remote);
  log::debug(log::kDownload, "{} total_size is: {}, parts is: {}, part_size is: {}",
             url::without_password(source.url), total, plan.parts, plan.part_size);
  auto file = SharedFile::create(destination);
  if (!file) return transfer_failure(file.error());
  // The destination is created or emptied before this return, so an empty remote file still leaves
  // an empty file behind.
  if (remote.known_empty()) return {};
  const auto ranges = planned_ranges(source, total);
  // Our own sender must not keep the count channel alive: the parts hold the only ones.
  auto tasks = start_parts(ranges, FileTransfer{source, remote, *file, std::move(counts)});

  std::optional<Error> first_shortfall;
  // Tasks are joined in part order. A task that ended abnormally returns at once, before any later
  // task is joined.
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    auto ended = tasks[i].join();
    if (!ended) return transfer_failure(Error(ended.error().message));
    // Only the first shortfall in part order is kept.
    if (auto shortfall = part_shortfall(ranges[i], *ended); shortfall && !first_shortfall) {
      first_shortfall = std::move(shortfall);
    }
  }
  // The discard check comes first, so a mixed file is removed and marked file_changed even if
  // parts also gave up.
  if ((*file)->discarded()) return discard_mixed_file(destination, source.url);
  if (first_shortfall) return transfer_failure(std::move(*first_shortfall));
  return {};
}

FileResult download_file_as(const std::string& key, const FileSource& source,
                            const std::filesystem::path& folder, const std::string& name,
                            runtime::Sender<DownloadProgress> progress) {
  // Only a name that stays one entry of the folder is used: an address must not be able to
  // put the file elsewhere, and an empty name would make the folder itself look downloaded.
  if (!is_plain_file_name(name)) return transfer_failure(Error(kDownloadError));
  const std::filesystem::path destination = folder / name;
  log::info(log::kDownload, "start download {} to {}", key, destination.string());

  auto remote = probe_remote_file(source);
  if (!remote) return transfer_failure(Error(kDownloadError));

  auto [count_sender, count_receiver] = runtime::make_channel<WrittenBytes>(kCountCapacity);
  auto transfer = runtime::spawn([source, remote = std::move(*remote), destination,
                                  counts = std::move(count_sender)]() mutable {
    return download_parts(source, remote, destination, std::move(counts));
  });

  TransferCount count;
  // recv yields nothing once every sender is gone, which happens after every part task has
  // released its copy.
  while (auto written = count_receiver.recv()) {
    const auto downloaded = count.add(*written);
    // Counts from a stream older than the newest one seen are dropped. For example, stream 0
    // writing 600 bytes and then stream 1 writing 200 reports 600, then 200.
    if (!downloaded) continue;
    // The parts stop by themselves at their next chunk once this receiver is gone.
    if (auto sent = progress.send({key, *downloaded}); !sent) return transfer_failure(sent.error());
  }

  auto ended = transfer.join();
  if (!ended) return transfer_failure(Error(ended.error().message));
  // A failed download reports only the generic display error. It still carries file_changed, so
  // the caller can ask for a whole-file answer next.
  if (!*ended) {
    return std::unexpected<DownloadFailure>(std::in_place, Error(kDownloadError),
                                            ended->error().file_changed);
  }
  std::error_code ec;
  // Even after every part succeeded, a destination that no longer exists counts as a download
  // error.
  if (!std::filesystem::exists(destination, ec)) return transfer_failure(Error(kDownloadError));
  return destination.string();
}

}  // namespace ks::download

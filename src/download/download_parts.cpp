/*
 * Runs one task per planned byte range of a file and folds their outcomes into one status.
 * start_parts gives each task its own copies of the client, file pointer, count sender, URL and
 * headers. download_parts then releases its own file and sender references and joins the tasks in
 * range order, so tasks[i] always answers for ranges[i].
 */
#include "download/download_parts.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "download/download_part.hpp"
#include "download/part_plan.hpp"
#include "download/shared_file.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"

namespace ks::download {

namespace {

using PartTask = runtime::TaskHandle<Result<PartOutcome>>;

std::vector<PartTask> start_parts(const std::vector<PartRange>& ranges, std::uint64_t total,
                                  const std::shared_ptr<SharedFile>& file, const std::string& url,
                                  const net::Headers& extra_headers, const net::HttpClient& client,
                                  const runtime::Sender<std::uint64_t>& counts) {
  std::vector<PartTask> tasks;
  tasks.reserve(ranges.size());
  for (const auto& range : ranges) {
    // The mutable lambda moves its captured copies into download_part, so each task alone owns its
    // references.
    tasks.push_back(
        runtime::spawn([range, total, client, file, counts, url, extra_headers]() mutable {
          return download_part(range, total, std::move(client), std::move(file), std::move(counts),
                               std::move(url), std::move(extra_headers));
        }));
  }
  return tasks;
}

// Nothing for a complete part; otherwise the part's own error, or a message naming its byte range
// when it gave up.
std::optional<Error> part_shortfall(const PartRange& range, const Result<PartOutcome>& outcome) {
  if (!outcome) return outcome.error();
  if (*outcome == PartOutcome::GaveUp) {
    return Error(fmt::format("part {}-{} did not finish", range.start, range.end));
  }
  return std::nullopt;
}

}  // namespace

Status download_parts(std::filesystem::path destination, std::uint64_t total, std::string url,
                      net::Headers extra_headers, net::HttpClient client,
                      runtime::Sender<std::uint64_t> counts) {
  const PartPlan plan = plan_parts(total);
  log::debug(log::kDownload, "{} total_size is: {}, parts is: {}, part_size is: {}", url, total,
             plan.parts, plan.part_size);
  auto file = SharedFile::create(destination);
  if (!file) return fail(file.error());
  const auto ranges = part_ranges(total);
  auto tasks = start_parts(ranges, total, *file, url, extra_headers, client, counts);
  // Our own references must not keep the file open or the count channel alive.
  file->reset();
  counts.reset();

  std::optional<Error> first_shortfall;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    auto ended = tasks[i].join();
    // A task whose join fails ends the wait at once with that message.
    if (!ended) return fail(ended.error().message);
    // Later shortfalls are dropped, but every task is still joined before the first one is
    // reported.
    if (auto shortfall = part_shortfall(ranges[i], *ended); shortfall && !first_shortfall) {
      first_shortfall = std::move(shortfall);
    }
  }
  if (first_shortfall) return fail(std::move(*first_shortfall));
  return {};
}

}  // namespace ks::download

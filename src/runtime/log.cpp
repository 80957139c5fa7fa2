/*
 * Formats each record as one timestamped line and delivers it to standard output, an append-mode
 * file and registered observers. The level threshold and the stdout switch are atomics read
 * without locking. The file and the observer map share one mutex, which write() holds for the
 * whole delivery.
 */
#include "runtime/log.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/file.hpp"
#include "runtime/log_line_text.hpp"

namespace ks::log {
namespace {

std::atomic<Level> g_level{Level::Info};
std::atomic<bool> g_stdout{false};

// Callbacks run while this mutex is held, so a callback must not log, or create or destroy an
// Observer, since either would lock it again.
struct Outputs {
  std::mutex mutex;
  platform::File file;
  std::uint64_t next_observer = 1;
  std::map<std::uint64_t, Observer::Callback> observers;
};

Outputs& outputs() {
  static Outputs instance;
  return instance;
}

void report_failed_write(std::string_view output, std::string_view line,
                         const std::error_code& error) {
  std::string text =
      fmt::format("failed to write log record to {}: {}: {}", output, error.message(), line);
  (void)platform::write_all(platform::StandardStream::Error, text);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string format_line(const Record& record, std::int64_t unix_seconds) {
  // The civil calendar of std::chrono is UTC without asking the system for a time zone.
  using namespace std::chrono;
  // floor rounds toward earlier days, so negative counts work too: -1 gives 1969-12-31 at
  // 23:59:59, and 0 gives 1970-01-01 at 00:00:00.
  const sys_seconds instant{seconds{unix_seconds}};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n",
                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), record.target,
                     level_name(record.level), one_line_text(record.message));
}

void set_level(Level level) {
  g_level.store(level);
}
Level level() {
  return g_level.load();
}
bool enabled(Level lvl) {
  // Lower numbers are more severe: with the threshold at Info (3), Warn (2) passes and Debug (4)
  // is dropped.
  return static_cast<int>(lvl) <= static_cast<int>(g_level.load());
}
void enable_stdout(bool on) {
  g_stdout.store(on);
}

Status open_file(const std::filesystem::path& file, std::uintmax_t size_limit) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail_code(ec);
  auto size = std::filesystem::file_size(file, ec);
  // A size that cannot be read, as for a missing file, skips deletion. Only a size above the limit
  // removes the file, so a file of exactly 40000 bytes stays under the default.
  if (!ec && size > size_limit) {
    std::filesystem::remove(file, ec);
    if (ec) return fail_code(ec);
  }
  auto opened = platform::File::open_append(file);
  if (!opened) return fail_code(opened.error());
  auto& out = outputs();
  std::lock_guard lock(out.mutex);
  out.file = std::move(*opened);
  return {};
}

Observer::Observer(Callback callback) {
  auto& out = outputs();
  std::lock_guard lock(out.mutex);
  // Ids only grow and are never reused, so each guard erases just its own callback.
  id_ = out.next_observer++;
  out.observers.emplace(id_, std::move(callback));
}

Observer::~Observer() {
  auto& out = outputs();
  std::lock_guard lock(out.mutex);
  out.observers.erase(id_);
}

void write(std::string_view target, Level lvl, std::string_view message) {
  if (!enabled(lvl)) return;
  Record record{target, lvl, message};
  auto now = std::chrono::system_clock::now();
  std::string line = format_line(
      record, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  auto& out = outputs();
  std::lock_guard lock(out.mutex);
  // One write() per line keeps lines whole even if another process appends too.
  if (g_stdout.load()) {
    auto written = platform::write_all(platform::StandardStream::Output, line);
    // A broken pipe on standard output is ignored; other failures go to standard error together
    // with the line.
    if (!written && written.error() != std::errc::broken_pipe) {
      report_failed_write("stdout", line, written.error());
    }
  }
  if (out.file.is_open()) {
    if (auto written = out.file.write_all(line); !written) {
      report_failed_write("log file", line, written.error());
    }
  }
  // Observers run in registration order, since the map is ordered by ascending id.
  for (auto& [id, callback] : out.observers) callback(record);
}

}  // namespace ks::log

#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// The targets name the module that logged a record.
inline constexpr std::string_view kMain = "kestrel_setup";
inline constexpr std::string_view kDownload = "kestrel_setup::download";
inline constexpr std::string_view kParser = "kestrel_setup::parser";
inline constexpr std::string_view kReport = "kestrel_setup::report";
inline constexpr std::string_view kUtil = "kestrel_setup::util";

std::string_view level_name(Level level);

struct Record {
  std::string_view target;
  Level level;
  std::string_view message;
};

// "[2026-12-14][14:32:51][kestrel_setup][INFO] message\n", the time in UTC; the message
// is escaped so that it never spans more than this one line.
std::string format_line(const Record& record, std::int64_t unix_seconds);

// A JSON text made fit to stand in a message as it is: the characters that the line's
// escaping would rewrite inside its strings (DEL, the C1 controls, U+2028 and U+2029) are
// written as JSON's own "\u" escapes instead ("\u2028"), so that the line still holds
// valid JSON. A JSON text holds no raw control below U+0020, which would be rewritten too.
std::string json_in_line(std::string_view json);

// Level filter; Info until set. Records above it are dropped before formatting.
void set_level(Level level);
Level level();
bool enabled(Level level);

// Sends every record to standard output. Off until enabled, so that tests stay quiet.
void enable_stdout(bool on);

// Opens the log file in append mode after the start-up size rule: a file larger than
// `size_limit` bytes is deleted first. The folder is created with its parents. Only a
// regular file is appended to: a link, pipe or device at the path gives way to a fresh
// file, so opening never waits and records never land elsewhere.
Status open_file(const std::filesystem::path& file, std::uintmax_t size_limit = 40'000);

// Observes formatted records (message only) while the returned guard lives; for tests
// and for anything that must see the log as it is written.
class Observer {
 public:
  using Callback = std::function<void(const Record&)>;
  explicit Observer(Callback callback);
  ~Observer();
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

 private:
  std::uint64_t id_;
};

void write(std::string_view target, Level level, std::string_view message);

template <class... Args>
void emit(std::string_view target, Level lvl, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(lvl)) return;
  write(target, lvl, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(target, Level::Error, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(target, Level::Warn, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(target, Level::Info, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(target, Level::Debug, format, std::forward<Args>(args)...);
}

}  // namespace ks::log

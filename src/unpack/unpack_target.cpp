/*
 * Places entries on disk below the target folder, through the entry name rule, OutputFile's
 * gathered writes and TargetFolder. TargetFolder opens the target on first use and keeps a stack
 * of open handles for the last path entered, so entries in the same folder reuse those handles.
 * Files are created through their parent's handle, and a step into a symbolic link is refused with
 * its own message.
 */
#include <fmt/format.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ascii.hpp"
#include "core/path_rules.hpp"
#include "unpack/unpack_target.hpp"

namespace ks::unpack {
namespace {

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && is_ascii_alpha(name[0]) && name[1] == ':';
}

constexpr std::size_t kGatherLimit = 256 * 1024;
// Blocks this large are written as they come: copying them first would buy nothing.
constexpr std::size_t kDirectWrite = 64 * 1024;

}  // namespace

bool is_acceptable_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  // A leading separator covers both the rooted form and the UNC form ("\\server").
  if (name.empty() || is_separator(name.front()) || has_drive_prefix(name)) return false;
  long depth = 0;
  for (std::string_view part : path_components(name)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

std::optional<std::filesystem::path> entry_relative_path(std::string_view name) {
  if (!is_acceptable_entry_name(name)) return std::nullopt;
  std::vector<std::string_view> kept;
  for (std::string_view part : path_components(name)) {
    if (part == ".") continue;
    if (part == "..") {
      kept.pop_back();  // the rule guarantees a component to drop
      continue;
    }
    kept.push_back(part);
  }
  std::filesystem::path relative;
  for (std::string_view part : kept) relative /= std::string(part);
  return relative;
}

bool names_folder(std::string_view name) {
  return !name.empty() && is_separator(name.back());
}

Result<OutputFile> OutputFile::create(const platform::File& folder, const std::string& name,
                                      std::filesystem::path shown, std::vector<char>& gather) {
  auto file = folder.replace_file(name);
  if (!file) return fail(platform::file_error(file.error(), shown));
  return OutputFile(std::move(*file), std::move(shown), gather);
}

OutputFile::OutputFile(platform::File file, std::filesystem::path path, std::vector<char>& gather)
    : file_(std::move(file)), path_(std::move(path)), pending_(&gather) {
  // The buffer is shared by every file of the writer, so leftovers from a previous file are
  // dropped before this one gathers.
  pending_->clear();
}

OutputFile::~OutputFile() {
  // A file abandoned on an error keeps what reached it; the gathered rest goes too, so
  // that what stays matches what was read.
  if (file_.is_open()) (void)flush();
}

Status OutputFile::write(std::span<const char> bytes) {
  // Example: with 250 KiB gathered, a 10 KiB write would pass the 256 KiB limit, so the gathered
  // bytes go first and the 10 KiB starts a new gather. A write of 64 KiB or more also flushes
  // first, so earlier bytes still come before it on disk.
  if (pending_->size() + bytes.size() > kGatherLimit || bytes.size() >= kDirectWrite) {
    if (auto done = flush(); !done) return done;
  }
  if (bytes.size() >= kDirectWrite) return write_through(bytes);
  pending_->insert(pending_->end(), bytes.begin(), bytes.end());
  return {};
}

Status OutputFile::close() {
  if (!file_.is_open()) return {};
  Status flushed = flush();
  // A flush failure takes precedence; the close failure is reported only when the flush succeeded.
  if (auto closed = file_.close(); !closed && flushed) return fail(failure(closed.error()));
  return flushed;
}

Status OutputFile::flush() {
  if (pending_->empty()) return {};
  Status done = write_through(*pending_);
  // The buffer is cleared even when the write failed, so the destructor's flush cannot write the
  // same bytes again.
  pending_->clear();
  return done;
}

Status OutputFile::write_through(std::span<const char> bytes) {
  if (auto written = file_.write_all(bytes); !written) return fail(failure(written.error()));
  return {};
}

Error OutputFile::failure(const std::error_code& error) const {
  return platform::file_error(error, path_);
}

Status TargetFolder::make_folders(const std::filesystem::path& relative) {
  auto entered = enter(relative);
  if (!entered) return fail(entered.error());
  return {};
}

Result<OutputFile> TargetFolder::create_file(const std::filesystem::path& relative,
                                             std::vector<char>& gather) {
  auto folder = enter(relative.parent_path());
  if (!folder) return fail(folder.error());
  // The parent is entered first and the file created through its handle; target_ / relative is
  // only the path shown in errors.
  return OutputFile::create(**folder, relative.filename().string(), target_ / relative, gather);
}

Result<const platform::File*> TargetFolder::enter(const std::filesystem::path& relative) {
  if (!root_.is_open()) {
    if (auto opened = open_root(); !opened) return fail(opened.error());
  }
  std::size_t depth = 0;
  std::filesystem::path shown = target_;
  for (const auto& part : relative) {
    std::string name = part.string();
    shown /= part;
    // Components already open from the previous call are kept: with [a, b] open for "a/b",
    // entering "a/c" keeps a, drops b at the resize and opens c from a's handle.
    if (depth < open_.size() && open_[depth].name == name) {
      ++depth;
      continue;
    }
    open_.resize(depth);
    const platform::File& parent = depth == 0 ? root_ : open_.back().folder;
    auto child = enter_child(parent, name, shown);
    if (!child) return fail(child.error());
    open_.push_back({std::move(name), std::move(*child)});
    ++depth;
  }
  // Trimming here also covers a path that is a prefix of the open one, such as "a" after "a/b".
  // The pointer returned stays valid only until the next enter.
  open_.resize(depth);
  return depth == 0 ? &root_ : &open_.back().folder;
}

Status TargetFolder::open_root() {
  std::error_code ec;
  // create_directories makes the whole target path and reports no error when it already exists.
  std::filesystem::create_directories(target_, ec);
  if (ec) return fail(platform::file_error(ec, target_));
  auto root = platform::File::open_folder(target_);
  if (!root) return fail(platform::file_error(root.error(), target_));
  root_ = std::move(*root);
  return {};
}

Result<platform::File> TargetFolder::enter_child(const platform::File& parent,
                                                 const std::string& name,
                                                 const std::filesystem::path& shown) const {
  auto child = parent.enter_folder(name);
  if (child) return std::move(*child);
  // The name is checked for a link only after entering fails, to give that case a clearer message
  // than the system error.
  if (parent.holds_link(name)) {
    return fail(fmt::format("will not unpack through a symbolic link: {}", shown.string()));
  }
  return fail(platform::file_error(child.error(), shown));
}

}  // namespace ks::unpack

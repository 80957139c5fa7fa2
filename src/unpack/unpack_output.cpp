#include "unpack/unpack_output.hpp"

#include <utility>

namespace ks::unpack {
namespace {

constexpr std::size_t kGatherLimit = 256 * 1024;
// Blocks this large are written as they come: copying them first would buy nothing.
constexpr std::size_t kDirectWrite = 64 * 1024;

}  // namespace

Result<OutputFile> OutputFile::create(const platform::File& folder, const std::string& name,
                                      std::filesystem::path shown, std::vector<char>& gather) {
  auto file = folder.replace_file(name);
  if (!file) return fail(platform::file_error(file.error(), shown));
  return OutputFile(std::move(*file), std::move(shown), gather);
}

OutputFile::OutputFile(platform::File file, std::filesystem::path path, std::vector<char>& gather)
    : file_(std::move(file)), path_(std::move(path)), pending_(&gather) {
  pending_->clear();
}

OutputFile::~OutputFile() {
  // A file abandoned on an error keeps what reached it; the gathered rest goes too, so
  // that what stays matches what was read.
  if (file_.is_open()) (void)flush();
}

Status OutputFile::write(std::span<const char> bytes) {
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
  if (auto closed = file_.close(); !closed && flushed) return fail(failure(closed.error()));
  return flushed;
}

Status OutputFile::flush() {
  if (pending_->empty()) return {};
  Status done = write_through(*pending_);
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

}  // namespace ks::unpack

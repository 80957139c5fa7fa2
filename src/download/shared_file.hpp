#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>

#include "core/error.hpp"
#include "platform/file.hpp"

namespace ks::download {

// The one destination file that every part of a download writes into, each at its own
// offsets. Parts share it through a shared_ptr; the descriptor closes with the last one.
class SharedFile {
 public:
  // A new empty file at `path`. The download folder is the user's while the installer may
  // run with more rights, so whatever stands there (a link, a pipe) is replaced, never
  // written through.
  static Result<std::shared_ptr<SharedFile>> create(const std::filesystem::path& path);

  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Writes all of `bytes` at `offset`; writing past the current end extends the file.
  Status write_at(std::uint64_t offset, std::span<const char> bytes);

  // Marks what was written as pieces of two versions of the server's file: no part has
  // reason to write any more, and the download must not be taken as finished.
  void discard() { discarded_ = true; }
  bool discarded() const { return discarded_; }

 private:
  explicit SharedFile(platform::File file) : file_(std::move(file)) {}

  std::atomic<bool> discarded_{false};
  std::mutex lock_;
  platform::File file_;
};

}  // namespace ks::download

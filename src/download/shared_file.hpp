#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/error.hpp"
#include "platform/file.hpp"

namespace ks::download {

// The number of bytes one write put into the file, and the stream of the file's content
// they belong to. A stream starts whenever one writer takes the file whole: the bytes
// counted under an earlier stream are written again by it, so they no longer count.
struct WrittenBytes {
  std::uint32_t stream = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const WrittenBytes&, const WrittenBytes&) = default;
};

// The one destination file that every part of a download writes into, each at its own
// offsets. Parts share it through a shared_ptr; the descriptor closes with the last one.
// Each writer names itself by a number, so that once one writer has taken the file whole,
// every other writer's bytes are refused.
class SharedFile {
 public:
  using Writer = std::uint32_t;

  // A new empty file at `path`. The download folder is the user's while the installer may
  // run with more rights, so whatever stands there (a link, a pipe) is replaced, never
  // written through.
  static Result<std::shared_ptr<SharedFile>> create(const std::filesystem::path& path);

  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Writes all of `bytes` at `offset` for `writer`; writing past the current end extends
  // the file. Gives the stream the bytes belong to, or nothing, writing nothing, when the
  // writer may write no more (see closed_to).
  Result<std::optional<std::uint32_t>> write_at(Writer writer, std::uint64_t offset,
                                                std::span<const char> bytes);

  // Makes `writer` the file's only writer from now on, writing it again from its first
  // byte: a new stream starts, and whatever was written before is to be written over.
  // False when the file was discarded or another writer holds it already.
  bool take_whole(Writer writer);

  // True when `writer` may write no more: the file was discarded, or another writer took it.
  bool closed_to(Writer writer);

  // Marks what was written as pieces of two versions of the server's file: no part has
  // reason to write any more, and the download must not be taken as finished.
  void discard() { discarded_ = true; }
  bool discarded() const { return discarded_; }

 private:
  explicit SharedFile(platform::File file) : file_(std::move(file)) {}

  bool closed_to_locked(Writer writer) const;

  std::atomic<bool> discarded_{false};
  std::mutex lock_;
  platform::File file_;
  std::optional<Writer> whole_writer_;  // guarded by lock_
  std::uint32_t stream_ = 0;            // guarded by lock_
};

}  // namespace ks::download

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"

namespace ks::platform {

// The system's error as a value; its message() is the system's text for it.
template <class T>
using IoResult = std::expected<T, std::error_code>;
using IoStatus = std::expected<void, std::error_code>;

// "<system text>: <path>", the one form in which a file operation's failure is shown.
Error file_error(const std::error_code& error, const std::filesystem::path& path);

// Whether a read goes through a link at its last component: a path the program makes
// itself never does, since a link planted there would lead it elsewhere; a path a user
// names may lead through one.
enum class AtLink { Refuse, Follow };

// One open file, folder or socket, closed exactly once. Every read and write retries an
// interruption by a signal, so a caller never sees one.
class File {
 public:
  File() = default;
  // Takes over a descriptor of the platform's own (for the platform's files only).
  explicit File(int native) : native_(native) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static IoResult<File> open_read(const std::filesystem::path& path);
  // Opens the regular file at `path` for reading without ever waiting: a pipe, device or
  // folder there fails (EINVAL, EISDIR), and so does a link under `AtLink::Refuse` (ELOOP).
  // The type is that of what was opened, so nothing can be swapped in between.
  static IoResult<File> open_regular(const std::filesystem::path& path, AtLink at_link);
  // Creates the file for its owner alone; fails when anything is at the path already.
  static IoResult<File> create_new(const std::filesystem::path& path);
  // A new empty file at `path`. Whatever stood there but a folder (a file, a link, a pipe)
  // is removed first, so the write never goes through a link nor waits for a pipe's
  // reader; a folder there makes it fail.
  static IoResult<File> replace(const std::filesystem::path& path);
  // Opens the regular file at `path` for appending, creating it when missing. Whatever else
  // stands there (a link, a pipe, a device) is replaced by a new empty file rather than
  // written through or waited for; a folder there makes it fail.
  static IoResult<File> open_append(const std::filesystem::path& path);
  // Opens a folder (following links) for the *_in calls below.
  static IoResult<File> open_folder(const std::filesystem::path& path);

  // Opens the folder `name` inside this folder, made first when missing. A link at `name`
  // is never followed: opening it fails.
  IoResult<File> enter_folder(const std::string& name) const;
  // Whether `name` inside this folder is a symbolic link.
  bool holds_link(const std::string& name) const;
  // A new empty file at `name` inside this folder. A file or link there is removed first,
  // so nothing is ever written through a link; a folder there makes it fail.
  IoResult<File> replace_file(const std::string& name) const;

  // One read: the count read, 0 at the end of the file.
  IoResult<std::size_t> read_some(std::span<char> buffer);
  // Reads until `buffer` is full or the file ends: the count read.
  IoResult<std::size_t> read_full(std::span<char> buffer);
  // Everything from the current position to the end.
  IoResult<std::string> read_to_end();
  // Reads at `offset` until `buffer` is full or the file ends: the count read.
  IoResult<std::size_t> read_full_at(std::uint64_t offset, std::span<char> buffer) const;
  IoStatus write_all(std::span<const char> bytes);
  // Writes all of `bytes` at `offset`, extending the file when it lies past the end.
  IoStatus write_all_at(std::uint64_t offset, std::span<const char> bytes);
  IoResult<std::uint64_t> size() const;
  // Closes now and reports what the system says; a closed File does nothing.
  IoStatus close();

  bool is_open() const { return native_ >= 0; }
  int native() const { return native_; }

 private:
  int native_ = -1;
};

// The whole content of a file, or the system's error.
IoResult<std::string> read_file(const std::filesystem::path& path);

// The whole content of a small regular file of at most `limit` bytes, opened as
// `File::open_regular` opens it; a larger file fails (EFBIG), and its bytes beyond the
// limit are never held.
IoResult<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit,
                                              AtLink at_link);

// Puts `bytes` at the path as a fresh regular file: whatever stood there (a file, a link,
// a pipe) is removed rather than written through, so the write never waits and never
// lands elsewhere. Gives the system's error.
IoStatus write_file(const std::filesystem::path& path, std::string_view bytes);

// The failure of a copy: the system's error, and at which end of the copy it came.
struct CopyError {
  enum class End { Source, Destination };
  End end = End::Source;
  std::error_code code;
  friend bool operator==(const CopyError&, const CopyError&) = default;
};
using CopyStatus = std::expected<void, CopyError>;

// Copies the regular file at `source`, opened as `File::open_regular` opens it, into a new
// file at `destination`, which takes the place of whatever stood there as `File::replace`
// does. A source of more than `limit` bytes fails at the source (EFBIG) once `limit` bytes
// have come, so an endless or growing source never fills the disk. A failure met once the
// destination was made removes it: a copy is there whole or not at all.
CopyStatus copy_regular_file(const std::filesystem::path& source,
                             const std::filesystem::path& destination, std::uint64_t limit,
                             AtLink at_link);

// The whole content of a file, or nothing when it cannot be opened or read. Never throws:
// files under /proc fail to read (ESRCH) once their process has ended after the open, and
// callers treat that like a process that is gone.
std::optional<std::string> read_file_or_nothing(const std::filesystem::path& path);

enum class StandardStream { Output, Error };
// Writes all of `text` to the process's standard output or error, which it does not own.
IoStatus write_all(StandardStream stream, std::string_view text);

}  // namespace ks::platform

#pragma once

// Internal to unpack/ (unpack_target.cpp): the entry-name rule and writing under the target
// folder.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/file.hpp"

namespace ks::unpack {

// An archive's entry names are read as Windows paths ("/" and "\" both separate). A name
// is accepted only when it holds no NUL, starts with neither a drive or UNC prefix nor a
// separator, and never climbs above where it starts ("." counts 0, ".." counts -1).
bool is_acceptable_entry_name(std::string_view name);

// The accepted name as a path relative to the target folder, "." and ".." resolved by
// name, so that "a/../b" means "b" even when "a" never exists on disk. Empty when the
// name ends where it started. Nothing for a name that the rule rejects.
std::optional<std::filesystem::path> entry_relative_path(std::string_view name);

// Whether the stored name marks a folder entry (it ends with a separator).
bool names_folder(std::string_view name);

// A new regular file at an entry's path. Whatever stood at the path before (a file, or a
// link left by someone else) is replaced, never written through. Small writes are
// gathered so that the size of the archive's chunks does not set the size of the
// system's writes; large ones go straight from the caller's bytes.
class OutputFile {
 public:
  // Creates `name` in the open folder `folder`; `shown` names the file in errors.
  // `gather` is the caller's buffer for small writes, reused from file to file (one file
  // at a time); it must outlive the file.
  static Result<OutputFile> create(const platform::File& folder, const std::string& name,
                                   std::filesystem::path shown, std::vector<char>& gather);

  // Moving away closes the file that is replaced without writing what it gathered.
  OutputFile(OutputFile&& other) noexcept = default;
  OutputFile& operator=(OutputFile&& other) noexcept = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status write(std::span<const char> bytes);
  // Writes what is gathered and closes the file; its errors are the write's.
  Status close();

 private:
  OutputFile(platform::File file, std::filesystem::path path, std::vector<char>& gather);
  Status flush();
  Status write_through(std::span<const char> bytes);
  Error failure(const std::error_code& error) const;

  platform::File file_;
  std::filesystem::path path_;
  std::vector<char>* pending_;
};

// The target folder of one archive, as a chain of open folders. Every folder below the
// target is entered without following a link, so a link that someone placed inside the
// target (at any depth) can never lead a write outside it; the target itself and its
// ancestors are the caller's and are followed as usual. The folders of the last entry
// stay open, so that the next entry in the same folder walks no path again.
class TargetFolder {
 public:
  explicit TargetFolder(std::filesystem::path target) : target_(std::move(target)) {}

  // Makes the folder at `relative` (plain names only) and its missing ancestors; the
  // target itself is made when it is missing.
  Status make_folders(const std::filesystem::path& relative);
  // A new regular file at `relative`, its folders made first; see OutputFile.
  Result<OutputFile> create_file(const std::filesystem::path& relative, std::vector<char>& gather);

 private:
  struct OpenFolder {
    std::string name;
    platform::File folder;
  };

  // The descriptor of the folder at `relative`, made when missing.
  Result<const platform::File*> enter(const std::filesystem::path& relative);
  Status open_root();
  Result<platform::File> enter_child(const platform::File& parent, const std::string& name,
                                     const std::filesystem::path& shown) const;

  std::filesystem::path target_;
  platform::File root_;
  std::vector<OpenFolder> open_;  // from the target down to the last folder entered
};

}  // namespace ks::unpack

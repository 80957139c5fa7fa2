#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "platform/file.hpp"

namespace ks::unpack {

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

}  // namespace ks::unpack

#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/file.hpp"
#include "unpack/unpack_output.hpp"

namespace ks::unpack {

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

#include "unpack/unpack_target.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ks::unpack {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error folder_error(int err, const std::filesystem::path& shown) {
  return Error(fmt::format("{}: {}", std::strerror(err), shown.string()));
}

bool is_link(int parent, const std::string& name) {
  struct stat info {};
  return ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

Status TargetFolder::make_folders(const std::filesystem::path& relative) {
  auto entered = enter(relative);
  if (!entered) return fail(entered.error());
  return {};
}

Result<OutputFile> TargetFolder::create_file(const std::filesystem::path& relative,
                                             std::vector<char>& gather) {
  auto folder = enter(relative.parent_path());
  if (!folder) return fail(folder.error());
  return OutputFile::create(*folder, relative.filename().string(), target_ / relative, gather);
}

Result<int> TargetFolder::enter(const std::filesystem::path& relative) {
  if (!root_.valid()) {
    if (auto opened = open_root(); !opened) return fail(opened.error());
  }
  std::size_t depth = 0;
  std::filesystem::path shown = target_;
  for (const auto& part : relative) {
    std::string name = part.string();
    shown /= part;
    if (depth < open_.size() && open_[depth].name == name) {
      ++depth;
      continue;
    }
    open_.resize(depth);
    int parent = depth == 0 ? root_.get() : open_.back().fd.get();
    auto child = enter_child(parent, name, shown);
    if (!child) return fail(child.error());
    open_.push_back({std::move(name), std::move(*child)});
    ++depth;
  }
  open_.resize(depth);
  return depth == 0 ? root_.get() : open_.back().fd.get();
}

Status TargetFolder::open_root() {
  std::error_code ec;
  std::filesystem::create_directories(target_, ec);
  if (ec) return fail(fmt::format("{}: {}", ec.message(), target_.string()));
  int fd = ::open(target_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(folder_error(errno, target_));
  root_ = platform::UniqueFd(fd);
  return {};
}

Result<platform::UniqueFd> TargetFolder::enter_child(int parent, const std::string& name,
                                                     const std::filesystem::path& shown) const {
  int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(folder_error(errno, shown));
    }
    fd = ::openat(parent, name.c_str(), kFolderFlags);
  }
  if (fd >= 0) return platform::UniqueFd(fd);
  int err = errno;
  if (is_link(parent, name)) {
    return fail(fmt::format("will not unpack through a symbolic link: {}", shown.string()));
  }
  return fail(folder_error(err, shown));
}

}  // namespace ks::unpack

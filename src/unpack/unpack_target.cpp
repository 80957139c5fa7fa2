#include "unpack/unpack_target.hpp"

#include <fmt/format.h>

#include <system_error>

namespace ks::unpack {

Status TargetFolder::make_folders(const std::filesystem::path& relative) {
  auto entered = enter(relative);
  if (!entered) return fail(entered.error());
  return {};
}

Result<OutputFile> TargetFolder::create_file(const std::filesystem::path& relative,
                                             std::vector<char>& gather) {
  auto folder = enter(relative.parent_path());
  if (!folder) return fail(folder.error());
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
  open_.resize(depth);
  return depth == 0 ? &root_ : &open_.back().folder;
}

Status TargetFolder::open_root() {
  std::error_code ec;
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
  if (parent.holds_link(name)) {
    return fail(fmt::format("will not unpack through a symbolic link: {}", shown.string()));
  }
  return fail(platform::file_error(child.error(), shown));
}

}  // namespace ks::unpack

#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.hpp"
#include "core/records.hpp"
#include "shell/shell.hpp"

namespace ks::unpack {

// What the component extraction hands to the unpacking of one archive. The counts are the
// caller's: `done` is the size of the components already unpacked in this run, `grand`
// the size of all of them, and `weight` the top of the progress scale.
struct ExtractProgress {
  std::uint64_t& done;
  const InstalledComponent& component;
  std::uint64_t& grand;
  double& weight;
  shell::AppHandle app;
};

// Unpacks a 7z or zip archive, chosen by its first four bytes, under `target` and reports
// "Installing" progress for `progress.component`. Entries are only ever written as
// regular files and folders inside `target`; names that would leave it are skipped.
// Nothing is undone on failure.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                      const ExtractProgress& progress);

}  // namespace ks::unpack

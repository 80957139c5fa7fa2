// libFuzzer target: the fuzzer's bytes as an archive file, unpacked into a fresh folder.
// Whatever the archive holds, unpacking may fail, but it must never put anything beside
// that folder nor leave anything in it but regular files and folders.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "unpack/unpack.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void finding(const std::string& what, const fs::path& path) {
  std::fprintf(stderr, "unpack fuzzing: %s: %s\n", what.c_str(), path.c_str());
  std::abort();
}

const fs::path& work_folder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("ks-unpack-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(made);
    fs::create_directories(made);
    return made;
  }();
  static const bool cleaned_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        fs::remove_all(work_folder(), ignored);
                                      }) == 0;
  (void)cleaned_at_exit;
  return folder;
}

void check_box(const fs::path& box, const fs::path& target) {
  for (const auto& item : fs::directory_iterator(box)) {
    if (item.path() != target) finding("written outside the target", item.path());
  }
  if (!fs::exists(fs::symlink_status(target))) return;
  for (const auto& item : fs::recursive_directory_iterator(target)) {
    auto status = item.symlink_status();
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      finding("not a regular file or folder", item.path());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = work_folder() / "input";
  const fs::path box = work_folder() / "box";
  const fs::path target = box / "components";
  fs::remove_all(box);
  fs::create_directories(box);
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const ks::unpack::ArchiveProgress progress;  // nobody listens
  (void)ks::unpack::unpack_archive(archive, target, progress);
  check_box(box, target);
  return 0;
}

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ks::platform {

// The whole content of a file, or nothing when it cannot be opened or read. Never throws:
// files under /proc fail to read (ESRCH) once their process has ended after the open, and
// callers treat that like a process that is gone.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace ks::platform

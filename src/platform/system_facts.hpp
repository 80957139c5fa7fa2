#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ks::platform {

// What the machine says about itself; a figure it would not give stays absent.
struct SystemFacts {
  std::string os_name;
  std::optional<std::string> kernel_version;
  // One of "x86", "x86_64", "arm", "arm64", "mips", "powerpc", "alpha", "ia64", or empty
  // for a processor the installer has no name for.
  std::string architecture;
  std::optional<std::uint64_t> total_memory_bytes;
  std::optional<std::uint64_t> available_memory_bytes;
};

SystemFacts read_system_facts();

struct MemoryFigures {
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> available_bytes;
};

// The "MemTotal" and "MemAvailable" lines of a meminfo file (kB in the file, bytes here).
MemoryFigures read_meminfo(const std::filesystem::path& file);

// The installer's name for a processor as `uname` reports it ("aarch64" is "arm64").
std::string architecture_name(std::string_view uname_machine);

}  // namespace ks::platform

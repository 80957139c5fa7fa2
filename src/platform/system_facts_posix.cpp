/*
 * Gathers what the machine says about itself: uname gives the kernel release and the processor,
 * mapped to the installer's name by prefix, and /proc/meminfo gives total and available memory.
 * read_system_facts combines read_meminfo and architecture_name, which also work alone on any
 * input. A failed uname or an unreadable meminfo leaves its figures absent rather than failing.
 */
#include <sys/utsname.h>

#include <array>
#include <charconv>
#include <fstream>
#include <string>

#include "platform/system_facts.hpp"

namespace ks::platform {
namespace {

// The key includes its colon; only spaces are skipped after it, and from_chars stops at the first
// non-digit, so " kB" is ignored: "MemTotal:   16303944 kB" gives 16303944 × 1024 = 16695238656.
// No digits, or a number beyond 64 bits, gives nothing.
std::optional<std::uint64_t> kilobytes_in(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::uint64_t kilobytes = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
  if (error != std::errc() || end == line.data()) return std::nullopt;
  return kilobytes * 1024;
}

struct MachineName {
  std::string_view prefix;
  std::string_view name;
};

// First match wins, so "arm64" must come before the "arm" that covers "armv7l" and kin.
constexpr std::array kMachineNames = {
    MachineName{"x86_64", "x86_64"}, MachineName{"amd64", "x86_64"},
    MachineName{"aarch64", "arm64"}, MachineName{"arm64", "arm64"},
    MachineName{"i386", "x86"},      MachineName{"i486", "x86"},
    MachineName{"i586", "x86"},      MachineName{"i686", "x86"},
    MachineName{"arm", "arm"},       MachineName{"mips", "mips"},
    MachineName{"ppc", "powerpc"},   MachineName{"powerpc", "powerpc"},
    MachineName{"alpha", "alpha"},   MachineName{"ia64", "ia64"},
};

}  // namespace

// Prefixes, not whole names: "armv7l" gives "arm", "ppc64le" gives "powerpc", "i686" gives "x86",
// and "riscv64" matches nothing and gives empty text.
std::string architecture_name(std::string_view uname_machine) {
  for (const auto& entry : kMachineNames) {
    if (uname_machine.starts_with(entry.prefix)) return std::string(entry.name);
  }
  return {};
}

MemoryFigures read_meminfo(const std::filesystem::path& file) {
  MemoryFigures figures;
  std::ifstream in(file);
  std::string line;
  // Every line is tried against both keys, so if a key appeared twice the later value would stand.
  while (std::getline(in, line)) {
    if (auto total = kilobytes_in(line, "MemTotal:")) figures.total_bytes = total;
    if (auto available = kilobytes_in(line, "MemAvailable:")) figures.available_bytes = available;
  }
  return figures;
}

SystemFacts read_system_facts() {
  SystemFacts facts;
  facts.os_name = "Linux";
  utsname names{};
  if (::uname(&names) == 0) {
    facts.kernel_version = names.release;
    facts.architecture = architecture_name(names.machine);
  }
  const MemoryFigures memory = read_meminfo("/proc/meminfo");
  facts.total_memory_bytes = memory.total_bytes;
  facts.available_memory_bytes = memory.available_bytes;
  return facts;
}

}  // namespace ks::platform

/*
 * Checks the pieces read_system_facts builds on: the mapping from uname machine names to
 * architecture names and the parsing of a meminfo file. It also checks the facts for the running
 * machine against uname, and free disk space for an existing and a missing path. Memory figures
 * come back as optionals, empty when a value or the file cannot be read.
 */
#include "platform/system_facts.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>

#include "platform/disk_space.hpp"
#include "support/temp_dir.hpp"

namespace ks::platform {
namespace {

namespace fs = std::filesystem;

TEST(Architecture, UnameMachinesMapToTheInstallersNames) {
  struct Case {
    const char* machine;
    const char* name;
  };
  const Case cases[] = {
      {"x86_64", "x86_64"},
      {"amd64", "x86_64"},
      {"i386", "x86"},
      {"i686", "x86"},
      {"aarch64", "arm64"},
      {"arm64", "arm64"},
      {"armv7l", "arm"},
      {"armv6l", "arm"},
      {"mips", "mips"},
      {"mips64", "mips"},
      {"ppc64le", "powerpc"},
      {"ppc", "powerpc"},
      {"alpha", "alpha"},
      {"ia64", "ia64"},
      {"riscv64", ""},
      {"s390x", ""},
      {"", ""},
  };
  // Machine names with no mapping, and the empty name, give an empty string rather than an error.
  for (const auto& c : cases) EXPECT_EQ(architecture_name(c.machine), c.name) << c.machine;
}

TEST(Meminfo, TotalAndAvailableInBytes) {
  testing::TempDir dir;
  const fs::path file = dir / "meminfo";
  std::ofstream(file) << "MemTotal:       16303900 kB\nMemFree:          1000000 kB\n"
                         "MemAvailable:    8151950 kB\nBuffers:           1234 kB\n";
  const MemoryFigures figures = read_meminfo(file);
  // meminfo counts in kB, so 16303900 kB becomes 16303900 × 1024 = 16,695,193,600 bytes.
  EXPECT_EQ(figures.total_bytes, 16303900ull * 1024);
  EXPECT_EQ(figures.available_bytes, 8151950ull * 1024);

  // Rewriting the file replaces its content. A non-numeric MemTotal and a missing MemAvailable
  // both leave their figure empty.
  std::ofstream(file) << "MemTotal:       garbage kB\nMemFree: 10 kB\n";
  const MemoryFigures broken = read_meminfo(file);
  EXPECT_EQ(broken.total_bytes, std::nullopt);
  EXPECT_EQ(broken.available_bytes, std::nullopt);

  const MemoryFigures missing = read_meminfo(dir / "none");
  EXPECT_EQ(missing.total_bytes, std::nullopt);
}

TEST(SystemFacts, ThisMachine) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const SystemFacts facts = read_system_facts();
  EXPECT_EQ(facts.os_name, "Linux");
  EXPECT_EQ(facts.kernel_version, std::string(names.release));
  EXPECT_EQ(facts.architecture, architecture_name(names.machine));
  // Both figures must be present before they are dereferenced and compared.
  ASSERT_TRUE(facts.total_memory_bytes && facts.available_memory_bytes);
  EXPECT_LE(*facts.available_memory_bytes, *facts.total_memory_bytes);
}

TEST(DiskSpace, RealVolumeAndMissingPath) {
  testing::TempDir dir;
  auto free = free_bytes_for_caller(dir.path());
  ASSERT_TRUE(free) << free.error().message();
  EXPECT_GT(*free, 0u);
  auto missing = free_bytes_for_caller(dir / "no" / "such");
  ASSERT_FALSE(missing);
  // A missing path is an error carrying the system's text for a file that does not exist.
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace ks::platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ks::install {

// How a child ended: its exit code, or the signal that killed it.
struct ChildExit {
  std::optional<std::uint32_t> code;
  int signal = 0;
};

// Starts `program` with exactly `arguments` (no shell reads them) and the given
// environment ("NAME=value" texts), and waits for it without a time limit. Start and
// wait failures come back with the system's error text.
Result<ChildExit> run_child(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment);

// This process's environment with `name` set to `value`, replacing an inherited value.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);
std::vector<std::string> current_environment();

}  // namespace ks::install

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ks::platform {

// How a child ended: its exit code, or the signal that killed it.
struct ChildExit {
  std::optional<std::uint32_t> code;
  int signal = 0;
};

// Starts `program` with exactly `arguments` (no shell reads them) and the given
// environment ("NAME=value" texts), and waits for it without a time limit. The child starts
// with every signal at its default disposition and none blocked, whatever this process
// ignores or blocks. Start and wait failures come back with the system's error text.
Result<ChildExit> run_child(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment);

// This process's environment with `name` set to `value`, replacing an inherited value.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);
std::vector<std::string> current_environment();

// The system's description of a signal ("Killed" for SIGKILL).
std::string signal_description(int signal);

}  // namespace ks::platform

#pragma once

#include <string>

namespace ks::app {

// The exit code of a start or a run that cannot go on: a broken shell, a failed start-up
// step, a hand-over the running instance did not take.
inline constexpr int kFatalExitCode = 101;

// Ends the process from any thread: pending log lines and page output are flushed first;
// static destructors are skipped because the window loop may still be running.
[[noreturn]] void end_process(int code);

// A broken shell cannot be worked around: logs `reason`, writes it to standard error and
// ends the process with kFatalExitCode.
[[noreturn]] void fatal(const std::string& reason);

}  // namespace ks::app

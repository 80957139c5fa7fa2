#pragma once

#include <string>

namespace ks::app {

// Ends the process from any thread: pending log lines and page output are flushed first;
// static destructors are skipped because the window loop may still be running.
[[noreturn]] void end_process(int code);

// A broken shell cannot be worked around: logs `reason`, writes it to standard error and
// ends the process with exit code 101.
[[noreturn]] void fatal(const std::string& reason);

}  // namespace ks::app

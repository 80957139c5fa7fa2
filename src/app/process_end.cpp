/*
 * Ends the process: end_process flushes every C stream and exits at once, while fatal first logs
 * the reason and prints it.
 */
#include "app/process_end.hpp"

#include <cstdio>
#include <cstdlib>

#include "runtime/log.hpp"

namespace ks::app {

void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

void fatal(const std::string& reason) {
  log::error(log::kMain, "{}", reason);
  std::fprintf(stderr, "%s\n", reason.c_str());
  end_process(kFatalExitCode);
}

}  // namespace ks::app

/*
 * Turns an address into a location-replace script and runs it in the tracer window. A missing
 * application handle or a refused script is logged, written to standard error, and ends the
 * process at once.
 */
#include "report/tracer_navigation.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "runtime/log.hpp"

namespace ks::report {

std::string location_replace_script(std::string_view url) {
  std::string literal =
      nlohmann::json(url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "window.location.replace(" + literal + ")";
}

void navigate_tracer(const shell::AppHandle& app, std::string_view url) {
  Status done = app ? app->eval(shell::kTracerWindow, location_replace_script(url))
                    : fail("no application handle");
  if (done) return;
  log::error(log::kMain, "{} refused navigation: {}", shell::kTracerWindow, done.error().message());
  std::fprintf(stderr, "%.*s refused navigation: %s\n",
               static_cast<int>(shell::kTracerWindow.size()), shell::kTracerWindow.data(),
               done.error().message().c_str());
  std::fflush(stderr);
  // std::_Exit skips destructors and atexit handlers, so standard error is flushed by hand first
  // or the buffered message could be lost.
  std::_Exit(101);
}

}  // namespace ks::report

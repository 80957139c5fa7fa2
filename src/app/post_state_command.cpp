#include "app/post_state_command.hpp"

#include <string>
#include <string_view>

#include "app/process_end.hpp"
#include "report/report.hpp"
#include "runtime/log.hpp"
#include "url/masking.hpp"

namespace ks::app {
namespace {

// TRACER_WINDOW lives as long as the program: a shell that has lost it or refuses the
// script is broken.
Status navigate_tracer(const shell::AppHandle& app, std::string_view url) {
  if (!app) return fail("no application handle");
  return app->eval(shell::kTracerWindow, report::location_replace_script(url));
}

}  // namespace

void post_state_to_tracer(const PostStateArgs& args, const shell::AppHandle& app) {
  log::info(log::kMain, "postStateToTracker {},  {}", args.state, url::without_password(args.url));
  if (auto type = report::report_type_for_state(args.state)) {
    report::post_state(
        {std::string(*type), args.app_id, args.device_id, args.duration, args.detail},
        args.business);
  } else {
    log::warn(log::kMain, "Unknown state: {}", args.state);
  }
  if (args.url.empty()) return;
  if (auto done = navigate_tracer(app, args.url); !done) {
    fatal(std::string(shell::kTracerWindow) + " refused navigation: " + done.error().message());
  }
}

}  // namespace ks::app

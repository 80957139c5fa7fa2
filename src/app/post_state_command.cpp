#include "app/post_state_command.hpp"

#include "report/report.hpp"
#include "runtime/log.hpp"

namespace ks::app {

void post_state_to_tracer(const PostStateArgs& args, const shell::AppHandle& app) {
  log::info(log::kMain, "postStateToTracker {},  {}", args.state, args.url);
  if (auto type = report::report_type_for_state(args.state)) {
    report::post_state(
        {std::string(*type), args.app_id, args.device_id, args.duration, args.detail},
        args.business);
  } else {
    log::warn(log::kMain, "Unknown state: {}", args.state);
  }
  if (!args.url.empty()) report::navigate_tracer(app, args.url);
}

}  // namespace ks::app

/*
 * Turns a page call into one command body: dispatch_command looks the command name up in a fixed
 * route table, and each run_ function reads that command's arguments with Arguments before calling
 * the matching CommandTable entry. Routes marked for the main thread run at once; the rest are
 * wrapped in a task given to the TaskStarter. Either way run_and_settle turns the body's answer,
 * its argument error or its exception into a settlement of the call's Resolver.
 */
#include "ipc/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>
#include <string_view>

#include "ipc/internal.hpp"
#include "runtime/task.hpp"

namespace ks::ipc {
namespace {

// Each reader returns the answer to settle the call with, or the rejection text of the
// first argument that could not be read.
using Answer = Result<nlohmann::json>;

// Bodies without a result answer with JSON null.
Answer run_log(const CommandTable& t, const Call& call) {
  Arguments args(call.command, call.args);
  auto message = args.text("message");
  if (!message) return fail(message.error());
  t.log(*message);
  return nullptr;
}

Answer run_write_extra_app_info(const CommandTable& t, const Call& call) {
  std::string name, info;
  if (auto read = Arguments(call.command, call.args).texts({{"name", &name}, {"info", &info}});
      !read) {
    return fail(read.error());
  }
  t.write_extra_app_info(name, info);
  return nullptr;
}

Answer run_init(const CommandTable& t, const Call& call) {
  std::string name, company, app_id;
  if (auto read = Arguments(call.command, call.args)
                      .texts({{"name", &name}, {"company", &company}, {"appId", &app_id}});
      !read) {
    return fail(read.error());
  }
  // The returned string becomes a JSON string answer.
  return t.init(name, company, app_id);
}

Answer run_install(const CommandTable& t, const Call& call) {
  Arguments args(call.command, call.args);
  InstallPayload p;
  // Keys are read in this order and the first missing or non-text one is the rejection, so a call
  // lacking both name and appId is rejected for name.
  if (auto read = args.texts({{"name", &p.name},
                              {"appId", &p.app_id},
                              {"feedUrl", &p.feed_url},
                              {"business", &p.business},
                              {"product", &p.product},
                              {"brand", &p.brand},
                              {"installDir", &p.install_dir}});
      !read) {
    return fail(read.error());
  }
  // createShortcut must be a JSON boolean; the string "true" is rejected.
  auto shortcut = args.boolean("createShortcut");
  if (!shortcut) return fail(shortcut.error());
  p.create_shortcut = *shortcut;
  t.install(std::move(p), call.app);
  return nullptr;
}

Answer run_quit_app(const CommandTable& t, const Call& call) {
  t.quit_app(call.app);
  // A body that returns after all still owes the page an answer.
  return nullptr;
}

Answer run_check_install_dir(const CommandTable& t, const Call& call) {
  Arguments args(call.command, call.args);
  auto dir = args.text("installDir");
  if (!dir) return fail(dir.error());
  // The bool result becomes a JSON true or false answer.
  return t.check_install_dir(*dir);
}

Answer run_post_state_to_tracer(const CommandTable& t, const Call& call) {
  Arguments args(call.command, call.args);
  PostStatePayload p;
  if (auto read = args.texts({{"state", &p.state}, {"appId", &p.app_id}}); !read) {
    return fail(read.error());
  }
  // duration is read between the two groups of texts, so its error wins over one in deviceId or
  // any later key.
  auto duration = args.u32("duration");
  if (!duration) return fail(duration.error());
  p.duration = *duration;
  if (auto read = args.texts({{"deviceId", &p.device_id},
                              {"url", &p.url},
                              {"business", &p.business},
                              {"detail", &p.detail}});
      !read) {
    return fail(read.error());
  }
  t.post_state_to_tracer(std::move(p), call.app);
  return nullptr;
}

struct Route {
  std::string_view name;
  bool on_main_thread;
  Answer (*run)(const CommandTable&, const Call&);
};

// on_main_thread marks the two commands that dispatch_command runs synchronously.
constexpr Route kRoutes[] = {
    {"log", true, run_log},
    {"write_extra_app_info", true, run_write_extra_app_info},
    {"init", false, run_init},
    {"install", false, run_install},
    {"quit_app", false, run_quit_app},
    {"check_install_dir", false, run_check_install_dir},
    {"post_state_to_tracer", false, run_post_state_to_tracer},
};

void start_runtime_task(std::function<void()> body) {
  runtime::spawn(std::move(body));
}

// A body that throws still owes the page an answer; its text becomes the rejection.
void run_and_settle(const Route& route, const CommandTable& table, const Call& call) {
  try {
    call.resolver.settle(route.run(table, call));
  } catch (const std::exception& error) {
    call.resolver.reject(error.what());
  } catch (...) {
    call.resolver.reject(fmt::format("command {} failed", call.command));
  }
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, TaskStarter start_task)
    : table_(std::make_shared<const CommandTable>(std::move(table))),
      start_task_(start_task ? std::move(start_task) : TaskStarter(start_runtime_task)) {}

void Dispatcher::dispatch_command(Call call) const {
  const Route* route = nullptr;
  for (const auto& candidate : kRoutes) {
    // The whole table is scanned and the last matching name is kept; the names are distinct, so at
    // most one matches.
    if (candidate.name == call.command) route = &candidate;
  }
  if (route == nullptr) {
    call.resolver.reject(fmt::format("command {} not found", call.command));
    return;
  }
  if (route->on_main_thread) {
    run_and_settle(*route, *table_, call);
    return;
  }
  // The task holds its own reference to the table and the moved call, so neither depends on the
  // dispatcher outliving it; route points into the static table.
  start_task_(
      [table = table_, route, call = std::move(call)] { run_and_settle(*route, *table, call); });
}

}  // namespace ks::ipc

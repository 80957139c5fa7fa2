#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "support/recording_shell.hpp"
#include "support/wait_until.hpp"

namespace ks::ipc {
namespace {

using nlohmann::json;

// What one call produced: the settled outcome (if any) and which bodies ran with what.
struct Outcome {
  std::optional<Result<json>> settled;
  int settle_count = 0;
};

// Bodies that record their arguments; tasks run inline so that results are immediate.
struct Harness {
  std::vector<std::string> ran;
  std::optional<InstallPayload> install;
  std::optional<PostStatePayload> post;
  shell::AppHandle seen_app;
  shell::AppHandle app = std::make_shared<testing::RecordingShell>();

  CommandTable table() {
    CommandTable t;
    t.log = [this](const std::string& m) { ran.push_back("log:" + m); };
    t.write_extra_app_info = [this](const std::string& n, const std::string& i) {
      ran.push_back("write_extra_app_info:" + n + ":" + i);
    };
    t.init = [this](const std::string& n, const std::string& c, const std::string& a) {
      ran.push_back("init:" + n + ":" + c + ":" + a);
      return std::string(R"({"answer":")" + n + "\"}");
    };
    t.install = [this](InstallPayload p, const shell::AppHandle& a) {
      ran.push_back("install");
      install = p;
      seen_app = a;
    };
    t.quit_app = [this](const shell::AppHandle& a) {
      ran.push_back("quit_app");
      seen_app = a;
    };
    t.check_install_dir = [this](const std::string& d) {
      ran.push_back("check_install_dir:" + d);
      return d == "/ok";
    };
    t.post_state_to_tracer = [this](PostStatePayload p, const shell::AppHandle& a) {
      ran.push_back("post_state_to_tracer");
      post = p;
      seen_app = a;
    };
    return t;
  }

  Outcome call(std::string command, json args) {
    Outcome outcome;
    Dispatcher dispatcher(table(), [](std::function<void()> body) { body(); });
    Resolver resolver([&](Result<json> r) {
      outcome.settled = std::move(r);
      ++outcome.settle_count;
    });
    dispatcher.dispatch_command({std::move(command), std::move(args), app, resolver});
    return outcome;
  }
};

json full_install_args() {
  return {{"name", "N"},    {"appId", "A"}, {"feedUrl", "F"},    {"business", "B"},
          {"product", "P"}, {"brand", "R"}, {"installDir", "D"}, {"createShortcut", true}};
}

json full_post_args() {
  return {{"state", "Startup"}, {"appId", "A"},    {"duration", 7}, {"deviceId", "dev"},
          {"url", "u"},         {"business", "b"}, {"detail", "d"}};
}

json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}

json without(json base, const std::string& key) {
  base.erase(key);
  return base;
}

TEST(Dispatcher, RejectionTexts) {
  struct Case {
    const char* command;
    json args;
    const char* rejection;
  };
  const Case cases[] = {
      {"Log", {{"message", "x"}}, "command Log not found"},
      {"log ", {{"message", "x"}}, "command log  not found"},
      {"", json::object(), "command  not found"},
      {"log", json::object(),
       "invalid args `message` for command `log`: command log missing required key message"},
      {"log", json::array({"x"}),
       "invalid args `message` for command `log`: command log missing required key message"},
      {"log", nullptr,
       "invalid args `message` for command `log`: command log missing required key message"},
      {"log",
       {{"message", nullptr}},
       "invalid args `message` for command `log`: invalid type: null, expected a string"},
      {"log",
       {{"message", 5}},
       "invalid args `message` for command `log`: invalid type: integer `5`, expected a string"},
      {"log",
       {{"message", true}},
       "invalid args `message` for command `log`: invalid type: boolean `true`, expected a string"},
      {"log",
       {{"message", json::array()}},
       "invalid args `message` for command `log`: invalid type: sequence, expected a string"},
      {"log",
       {{"message", json::object()}},
       "invalid args `message` for command `log`: invalid type: map, expected a string"},
      {"write_extra_app_info",
       {{"name", "n"}},
       "invalid args `info` for command `write_extra_app_info`: command write_extra_app_info "
       "missing required key info"},
      {"write_extra_app_info",
       {{"info", 1}},
       "invalid args `name` for command `write_extra_app_info`: command write_extra_app_info "
       "missing required key name"},
      {"init",
       {{"name", "n"}, {"company", 1.5}},
       "invalid args `company` for command `init`: invalid type: floating point `1.5`, expected "
       "a string"},
      {"check_install_dir", json::object(),
       "invalid args `installDir` for command `check_install_dir`: command check_install_dir "
       "missing required key installDir"},
      {"install", with(full_install_args(), "createShortcut", "x"),
       "invalid args `createShortcut` for command `install`: invalid type: string \"x\", "
       "expected a boolean"},
      {"install", with(without(full_install_args(), "appId"), "feedUrl", 3),
       "invalid args `appId` for command `install`: command install missing required key appId"},
      {"install", with(full_install_args(), "createShortcut", 1),
       "invalid args `createShortcut` for command `install`: invalid type: integer `1`, "
       "expected a boolean"},
      {"post_state_to_tracer", with(full_post_args(), "duration", json::parse("4294967296")),
       "invalid args `duration` for command `post_state_to_tracer`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"post_state_to_tracer", with(full_post_args(), "duration", json::parse("-1")),
       "invalid args `duration` for command `post_state_to_tracer`: invalid value: integer "
       "`-1`, expected u32"},
      {"post_state_to_tracer", with(full_post_args(), "duration", json::parse("1.5")),
       "invalid args `duration` for command `post_state_to_tracer`: invalid type: floating "
       "point `1.5`, expected u32"},
      {"post_state_to_tracer", with(full_post_args(), "duration", json::parse("5.0")),
       "invalid args `duration` for command `post_state_to_tracer`: invalid type: floating "
       "point `5.0`, expected u32"},
      {"post_state_to_tracer", with(full_post_args(), "duration", json::parse("1e3")),
       "invalid args `duration` for command `post_state_to_tracer`: invalid type: floating "
       "point `1000.0`, expected u32"},
      {"post_state_to_tracer", with(full_post_args(), "duration", "7"),
       "invalid args `duration` for command `post_state_to_tracer`: invalid type: string "
       "\"7\", expected u32"},
      {"post_state_to_tracer", with(full_post_args(), "duration", nullptr),
       "invalid args `duration` for command `post_state_to_tracer`: invalid type: null, "
       "expected u32"},
      {"post_state_to_tracer", without(with(full_post_args(), "duration", -1), "state"),
       "invalid args `state` for command `post_state_to_tracer`: command post_state_to_tracer "
       "missing required key state"},
      {"post_state_to_tracer", with(full_post_args(), "detail", false),
       "invalid args `detail` for command `post_state_to_tracer`: invalid type: boolean "
       "`false`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    Harness h;
    Outcome out = h.call(c.command, c.args);
    ASSERT_TRUE(out.settled.has_value());
    ASSERT_FALSE(out.settled->has_value());
    EXPECT_EQ(out.settled->error().message(), c.rejection);
    EXPECT_EQ(out.settle_count, 1);
    EXPECT_TRUE(h.ran.empty()) << "a rejected call must not run its body";
  }
}

TEST(Dispatcher, AcceptedCallsRunTheirBodyAndAnswer) {
  struct Case {
    const char* command;
    json args;
    const char* ran;
    json answer;
  };
  const Case cases[] = {
      {"log", {{"message", ""}}, "log:", nullptr},
      {"log", {{"message", "hi"}, {"appHandle", 3}}, "log:hi", nullptr},
      {"write_extra_app_info",
       {{"name", "P"}, {"info", "{}"}},
       "write_extra_app_info:P:{}",
       nullptr},
      {"init",
       {{"name", "N"}, {"company", "C"}, {"appId", "A"}},
       "init:N:C:A",
       R"({"answer":"N"})"},
      {"check_install_dir", {{"installDir", "/ok"}}, "check_install_dir:/ok", true},
      {"check_install_dir", {{"installDir", "/no"}}, "check_install_dir:/no", false},
      {"install", full_install_args(), "install", nullptr},
      {"post_state_to_tracer", full_post_args(), "post_state_to_tracer", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Harness h;
    Outcome out = h.call(c.command, c.args);
    ASSERT_TRUE(out.settled.has_value());
    ASSERT_TRUE(out.settled->has_value()) << out.settled->error().message();
    EXPECT_EQ(**out.settled, c.answer);
    ASSERT_EQ(h.ran.size(), 1u);
    EXPECT_EQ(h.ran[0], c.ran);
  }
}

TEST(Dispatcher, ExtractsEveryInstallAndPostStateField) {
  Harness h;
  h.call("install", with(full_install_args(), "createShortcut", false));
  ASSERT_TRUE(h.install.has_value());
  EXPECT_EQ(h.install->name, "N");
  EXPECT_EQ(h.install->app_id, "A");
  EXPECT_EQ(h.install->feed_url, "F");
  EXPECT_EQ(h.install->business, "B");
  EXPECT_EQ(h.install->product, "P");
  EXPECT_EQ(h.install->brand, "R");
  EXPECT_EQ(h.install->install_dir, "D");
  EXPECT_FALSE(h.install->create_shortcut);
  EXPECT_EQ(h.seen_app, h.app);

  struct DurationCase {
    const char* text;
    std::uint32_t value;
  };
  for (auto [text, value] :
       {DurationCase{"0", 0u}, DurationCase{"4294967295", 4294967295u}, DurationCase{"-0", 0u}}) {
    Harness p;
    Outcome out =
        p.call("post_state_to_tracer", with(full_post_args(), "duration", json::parse(text)));
    ASSERT_TRUE(out.settled && out.settled->has_value()) << text;
    ASSERT_TRUE(p.post.has_value());
    EXPECT_EQ(p.post->duration, value);
    EXPECT_EQ(p.post->state, "Startup");
    EXPECT_EQ(p.post->app_id, "A");
    EXPECT_EQ(p.post->device_id, "dev");
    EXPECT_EQ(p.post->url, "u");
    EXPECT_EQ(p.post->business, "b");
    EXPECT_EQ(p.post->detail, "d");
    EXPECT_EQ(p.seen_app, p.app);
  }
}

TEST(Dispatcher, MainThreadCommandsRunInsideTheCallAndOthersOnTasks) {
  // Tasks are queued, not run, so only the main-thread commands may have settled.
  std::vector<std::function<void()>> queued;
  std::vector<std::string> settled;
  Harness h;
  CommandTable table = h.table();
  Dispatcher dispatcher(table,
                        [&](std::function<void()> body) { queued.push_back(std::move(body)); });
  auto call = [&](std::string command, json args) {
    Resolver resolver([&settled, command](Result<json>) { settled.push_back(command); });
    dispatcher.dispatch_command({command, std::move(args), h.app, resolver});
  };
  call("log", {{"message", "m"}});
  call("write_extra_app_info", {{"name", "n"}, {"info", "i"}});
  call("init", {{"name", "n"}, {"company", "c"}, {"appId", "a"}});
  call("check_install_dir", {{"installDir", "/ok"}});
  call("install", full_install_args());
  call("post_state_to_tracer", full_post_args());
  call("quit_app", json::object());
  EXPECT_EQ(settled, (std::vector<std::string>{"log", "write_extra_app_info"}));
  EXPECT_EQ(queued.size(), 5u);
  // Argument reading happens inside the task too: a bad call is rejected only when it runs.
  call("init", json::object());
  EXPECT_EQ(queued.size(), 6u);
  EXPECT_EQ(settled.size(), 2u);
  for (auto& body : queued) body();
  EXPECT_EQ(settled.size(), 8u);
}

TEST(Dispatcher, QuitAppDoesNotSettleWhileItsBodyRuns) {
  // Everything the task touches is shared, since the task outlives this test's frame.
  struct Shared {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    std::atomic<int> settles{0};
  };
  auto shared = std::make_shared<Shared>();
  CommandTable table;
  table.quit_app = [shared](const shell::AppHandle&) {
    shared->entered = true;
    shared->released.wait();
  };
  // The call's answer holds this token: once it is gone, the dispatcher has let go of the
  // call and no answer can follow.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> call_alive = token;
  Dispatcher dispatcher(table);  // real runtime tasks
  dispatcher.dispatch_command(
      {"quit_app", json::object(), nullptr,
       Resolver([shared, token = std::move(token)](Result<json>) { ++shared->settles; })});
  ASSERT_TRUE(ks::testing::wait_until([&] { return shared->entered.load(); }));
  EXPECT_EQ(shared->settles.load(), 0);
  shared->release.set_value();
  // Once the body returns (in the product it never does), the call is answered, once.
  EXPECT_TRUE(ks::testing::wait_until([&] { return call_alive.expired(); }))
      << "the dispatcher kept the call after its body returned";
  EXPECT_EQ(shared->settles.load(), 1);
}

TEST(Dispatcher, ConcurrentInitCallsEachGetTheirOwnAnswer) {
  CommandTable table;
  table.init = [](const std::string& name, const std::string&, const std::string&) {
    return "answer-" + name;
  };
  Dispatcher dispatcher(table);
  auto answers = std::make_shared<std::vector<std::promise<json>>>(8);
  std::vector<std::future<json>> answered;
  for (auto& answer : *answers) answered.push_back(answer.get_future());
  for (std::size_t i = 0; i < answers->size(); ++i) {
    dispatcher.dispatch_command({"init",
                                 {{"name", std::to_string(i)}, {"company", ""}, {"appId", ""}},
                                 nullptr,
                                 Resolver([answers, i](Result<json> r) {
                                   (*answers)[i].set_value(r ? *r : json("error"));
                                 })});
  }
  // A lost answer fails here within seconds; the promises live on with the calls.
  for (std::size_t i = 0; i < answered.size(); ++i) {
    ASSERT_EQ(answered[i].wait_for(ks::testing::kStateBound), std::future_status::ready)
        << "call " << i << " got no answer";
    EXPECT_EQ(answered[i].get(), "answer-" + std::to_string(i));
  }
}

TEST(Dispatcher, ABodyThatThrowsRejectsInsteadOfLeavingThePromisePending) {
  CommandTable table;
  table.check_install_dir = [](const std::string&) -> bool { throw std::runtime_error("boom"); };
  table.log = [](const std::string&) { throw std::runtime_error("log boom"); };
  Dispatcher dispatcher(table, [](std::function<void()> body) { body(); });
  for (auto [command, args, text] : {std::tuple<const char*, json, const char*>{
                                         "check_install_dir", {{"installDir", "/"}}, "boom"},
                                     {"log", {{"message", "m"}}, "log boom"}}) {
    std::optional<Result<json>> settled;
    dispatcher.dispatch_command(
        {command, args, nullptr, Resolver([&](Result<json> r) { settled = r; })});
    ASSERT_TRUE(settled && !settled->has_value()) << command;
    EXPECT_EQ(settled->error().message(), text);
  }
}

TEST(Resolver, SettlesOnlyOnce) {
  int count = 0;
  Resolver resolver([&](Result<json>) { ++count; });
  Resolver copy = resolver;
  resolver.resolve(1);
  copy.reject("late");
  resolver.resolve(2);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace ks::ipc

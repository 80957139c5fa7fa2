#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string_view>
#include <utility>

namespace ks::testing {

// How long a call is given before it counts as waiting on a pipe for ever.
inline constexpr std::chrono::seconds kPipeBound{20};

// Runs `call` on a thread of its own and waits a bounded time for its answer. Should it
// block on the pipe at `pipe` (opening it waits for the other end), the failure is recorded
// and the pipe's ends are opened until the call returns, so that a failing test still ends.
template <class Call>
auto within_pipe_bound(const std::filesystem::path& pipe, std::string_view what, Call call) {
  auto answer = std::async(std::launch::async, std::move(call));
  if (answer.wait_for(kPipeBound) != std::future_status::ready) {
    ADD_FAILURE() << what << " blocked on the pipe at " << pipe;
    // The program ignores SIGPIPE from its start; a write into the pipe after its ends
    // have been let go must fail here too rather than end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      const int both_ends = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
      if (both_ends >= 0) ::close(both_ends);
    }
  }
  return answer.get();
}

}  // namespace ks::testing

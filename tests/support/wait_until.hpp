#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace ks::testing {

// How long a test waits for a state that must come: long enough for a loaded machine and a
// sanitizer build, short enough that a state that never comes fails the test at once
// rather than at the test runner's limit.
inline constexpr std::chrono::seconds kStateBound{10};

// Waits until `reached` holds, at most `limit`; answers whether it held. A test waits for a
// state this way, never by sleeping for a time it guessed.
template <class Predicate>
bool wait_until(Predicate reached, std::chrono::milliseconds limit = kStateBound) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reached()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The outcome of a call started with std::async, waited for at most `limit`. A call still
// running then is stuck for good, and its future would block its own destruction: the test
// program ends with the failure instead of hanging until the test runner's limit.
template <class T>
T get_within(std::future<T>& running, const std::string& what,
             std::chrono::milliseconds limit = kStateBound) {
  if (running.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
    std::_Exit(1);
  }
  return running.get();
}

}  // namespace ks::testing

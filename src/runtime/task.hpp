#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ks::runtime {

// Tasks run on threads of their own. A task that lets an exception escape ends
// abnormally; its handle reports that as a TaskFailure instead of a value.
struct TaskFailure {
  std::string message;
};

namespace detail {

// Wakes a waiter that watches several tasks at once.
struct CompletionSignal {
  std::mutex mutex;
  std::condition_variable changed;
};

template <class T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::expected<T, TaskFailure>> outcome;
  std::vector<std::shared_ptr<CompletionSignal>> watchers;

  void finish(std::expected<T, TaskFailure> result) {
    std::vector<std::shared_ptr<CompletionSignal>> to_wake;
    {
      std::lock_guard lock(mutex);
      outcome.emplace(std::move(result));
      done = true;
      to_wake.swap(watchers);
    }
    done_cv.notify_all();
    for (auto& signal : to_wake) {
      std::lock_guard lock(signal->mutex);
      signal->changed.notify_all();
    }
  }
};

std::string describe_exception(std::exception_ptr error);

struct Unit {};

}  // namespace detail

template <class T>
class TaskHandle {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, detail::Unit, T>;

  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState<Value>> state) : state_(std::move(state)) {}

  // Waits for the end; a normal end gives the value, an abnormal one the failure.
  std::expected<Value, TaskFailure> join() {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->done; });
    return std::move(*state_->outcome);
  }

  bool finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

  bool failed() const {
    std::lock_guard lock(state_->mutex);
    return state_->done && !state_->outcome->has_value();
  }

  std::shared_ptr<detail::TaskState<Value>> state() const { return state_; }

 private:
  std::shared_ptr<detail::TaskState<Value>> state_;
};

// Starts `body` on a thread of its own. The thread is detached: dropping the handle
// leaves the task running, which is how fire-and-forget tasks are made.
template <class F>
auto spawn(F&& body) -> TaskHandle<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  using Value = typename TaskHandle<R>::Value;
  auto state = std::make_shared<detail::TaskState<Value>>();
  std::thread([state, fn = std::forward<F>(body)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        state->finish(Value{});
      } else {
        state->finish(fn());
      }
    } catch (...) {
      state->finish(
          std::unexpected(TaskFailure{detail::describe_exception(std::current_exception())}));
    }
  }).detach();
  return TaskHandle<R>(std::move(state));
}

// Waits for every task; stops at the first abnormal end and returns its failure,
// leaving the other tasks running. Values come back in the handles' order.
template <class T>
std::expected<std::vector<typename TaskHandle<T>::Value>, TaskFailure> join_all(
    std::vector<TaskHandle<T>>& handles) {
  using Value = typename TaskHandle<T>::Value;
  auto signal = std::make_shared<detail::CompletionSignal>();
  for (auto& handle : handles) {
    auto state = handle.state();
    std::lock_guard lock(state->mutex);
    if (!state->done) state->watchers.push_back(signal);
  }
  std::unique_lock lock(signal->mutex);
  for (;;) {
    bool all_done = true;
    for (auto& handle : handles) {
      if (handle.failed()) {
        lock.unlock();
        return std::unexpected(handle.join().error());
      }
      all_done = all_done && handle.finished();
    }
    if (all_done) break;
    // No end goes unseen: a task that ended before the checks above was seen by them, and
    // one that ends after them wakes this wait, since its notice needs `signal->mutex`,
    // held here until the wait has begun.
    signal->changed.wait(lock);
  }
  lock.unlock();
  std::vector<Value> values;
  values.reserve(handles.size());
  for (auto& handle : handles) values.push_back(std::move(*handle.join()));
  return values;
}

// A pause of the calling task; tasks are threads, so this is a plain sleep.
inline void sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace ks::runtime

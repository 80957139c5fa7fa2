/*
 * Keeps the process's argument list in one mutex-guarded global that set_process_args replaces and
 * process_args copies out, and finds an option's value in any argument list.
 */
#include "core/process_args.hpp"

#include <algorithm>
#include <mutex>

namespace ks {
namespace {
std::mutex g_mutex;
std::vector<std::string> g_args;
}  // namespace

void set_process_args(std::vector<std::string> args) {
  std::lock_guard lock(g_mutex);
  g_args = std::move(args);
}

std::vector<std::string> process_args() {
  std::lock_guard lock(g_mutex);
  return g_args;
}

std::optional<std::string> option_value(const std::vector<std::string>& args,
                                        std::string_view option) {
  auto it = std::find(args.begin(), args.end(), option);
  // An option given last has no value after it, so {"prog", "--source"} gives nothing.
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

}  // namespace ks

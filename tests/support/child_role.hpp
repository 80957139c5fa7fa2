#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ks::testing {

// A test that needs work done in another process (as another account, or with limits of
// its own) runs a fresh copy of its own program for it, never a bare fork: after fork()
// in a process with other threads, a lock one of them held (the allocator's, a logging
// mutex) stays locked for ever in the child. The copy is told its role by this first
// argument, followed by the role's name and its inputs, and plays it before GoogleTest
// starts.
inline constexpr std::string_view kChildRoleFlag = "--ks-child-role";

// A role answers with the exit code of the copy that plays it.
using ChildRoleWork = std::function<int(const std::vector<std::string>& inputs)>;

class ChildRole;

inline std::map<std::string, const ChildRole*, std::less<>>& child_roles() {
  static std::map<std::string, const ChildRole*, std::less<>> roles;
  return roles;
}

// A role, registered under its name at start-up: a namespace-scope object of the test file
// that needs it. Role names are unique within a test program.
class ChildRole {
 public:
  ChildRole(std::string name, ChildRoleWork work) : name_(std::move(name)), work_(std::move(work)) {
    if (!child_roles().emplace(name_, this).second) {
      std::fprintf(stderr, "child role \"%s\" is registered twice\n", name_.c_str());
      std::abort();
    }
  }
  ChildRole(const ChildRole&) = delete;
  ChildRole& operator=(const ChildRole&) = delete;

  const std::string& name() const { return name_; }
  int play(const std::vector<std::string>& inputs) const { return work_(inputs); }

 private:
  std::string name_;
  ChildRoleWork work_;
};

// The exit code of a copy that was started with an unknown role.
inline constexpr int kUnknownChildRole = 125;

// When this copy was started for a role, plays it and answers its exit code; none for a
// start of the test program itself.
inline std::optional<int> play_child_role(int argc, char** argv) {
  if (argc < 3 || argv[1] != kChildRoleFlag) return std::nullopt;
  auto role = child_roles().find(std::string_view(argv[2]));
  if (role == child_roles().end()) {
    std::fprintf(stderr, "no child role \"%s\" in this test program\n", argv[2]);
    return kUnknownChildRole;
  }
  return role->second->play(std::vector<std::string>(argv + 3, argv + argc));
}

}  // namespace ks::testing

#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/child_role.hpp"
#include "support/role_child.hpp"

namespace ks::testing {

// The exit codes of a role that answers yes or no.
inline int verdict(bool yes) {
  return yes ? 0 : 1;
}

// Plays `role` with `inputs` as the "nobody" account in a fresh copy of this program when
// the tests run as root (root ignores permission bits), or in place otherwise, and returns
// its verdict (see `verdict`); none when the child could not become that account or died.
inline std::optional<bool> run_unprivileged(const ChildRole& role,
                                            const std::vector<std::string>& inputs) {
  std::optional<int> code;
  if (::geteuid() != 0) {
    code = role.play(inputs);
  } else {
    code = RoleChild(role, inputs, ChildAccount::Nobody).wait();
  }
  if (!code || *code > 1) return std::nullopt;
  return *code == 0;
}

}  // namespace ks::testing

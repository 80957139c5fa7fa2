#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>

namespace ks::testing {

// Sets or clears one environment variable for the life of the object, then puts back
// what was there before.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> previous_;
};

// Clears a set of environment variables for the life of the object, so that the machine's
// values (proxies, say) cannot steer a test; each is put back as it was afterwards.
class ClearedEnv {
 public:
  explicit ClearedEnv(std::initializer_list<const char*> names) { clear(names); }
  template <class Names>
  explicit ClearedEnv(const Names& names) {
    clear(names);
  }

 private:
  template <class Names>
  void clear(const Names& names) {
    for (const char* name : names) cleared_.emplace_back(name, std::nullopt);
  }

  std::deque<ScopedEnv> cleared_;
};

// The proxy variables libcurl and the client builder read, in both cases: a test that talks
// to loopback clears them, so that the machine's proxy cannot steer its requests.
inline constexpr std::array<const char*, 8> kProxyVariables = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
    "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

// kProxyVariables followed by `more`, for a fixture that clears its own variables too.
template <std::size_t N>
constexpr std::array<const char*, kProxyVariables.size() + N> proxy_variables_and(
    const char* const (&more)[N]) {
  std::array<const char*, kProxyVariables.size() + N> all{};
  std::ranges::copy(kProxyVariables, all.begin());
  std::ranges::copy(more, all.begin() + kProxyVariables.size());
  return all;
}

}  // namespace ks::testing

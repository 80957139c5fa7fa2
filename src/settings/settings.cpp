/*
 * Gives the hosts and the certificate file that network requests use. Each is read from the
 * environment at every call, with the built-in hosts as defaults.
 */
#include "settings/settings.hpp"

#include <array>
#include <utility>

#include "platform/environment.hpp"

namespace ks::settings {
namespace {
// An empty value leaves the built-in one; any other is taken as it stands.
std::string from_env(const char* name, const char* built_in) {
  return platform::env_value(name, platform::EnvRule::NonEmpty).value_or(built_in);
}
}  // namespace

std::string alternate_host() {
  return from_env("KESTREL_ALTERNATE_HOST", "dl-backup.corvane.com");
}
std::string bugreport_host() {
  return from_env("KESTREL_BUGREPORT_HOST", "bugreport.corvane.com");
}

std::optional<std::string> statistics_host(std::string_view business) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 4> kHosts = {{
      {"music", "stats.corvane.com"},
      {"video", "stats.vidalune.com"},
      {"quorvex", "stats.quorvex.com"},
      {"zelt", "stats.zeltwerk.com"},
  }};
  for (const auto& [line, host] : kHosts) {
    // The override applies only after the key has matched, so an unknown line stays none even when
    // the variable is set.
    if (line == business) return from_env("KESTREL_STATISTICS_HOST", host);
  }
  return std::nullopt;
}

std::optional<std::string> ca_file() {
  // There is no built-in file, so an unset or empty variable gives none.
  return platform::env_value("KESTREL_CA_FILE", platform::EnvRule::NonEmpty);
}

}  // namespace ks::settings

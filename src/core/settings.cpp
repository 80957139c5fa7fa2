/*
 * Resolves server hosts and the CA file path from environment variables, falling back to built-in
 * hosts when a variable is unset or empty.
 */
#include "core/settings.hpp"

#include <array>
#include <cstdlib>
#include <utility>

namespace ks::settings {
namespace {
std::string from_env(const char* name, const char* built_in) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so KESTREL_ALTERNATE_HOST= keeps the built-in host.
  return value != nullptr && *value != '\0' ? value : built_in;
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
  // Only a listed business line gets a host; the one shared variable overrides whichever line
  // matches, and an unlisted line gives nothing.
  for (const auto& [line, host] : kHosts) {
    if (line == business) return from_env("KESTREL_STATISTICS_HOST", host);
  }
  return std::nullopt;
}

std::optional<std::string> ca_file() {
  const char* value = std::getenv("KESTREL_CA_FILE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace ks::settings

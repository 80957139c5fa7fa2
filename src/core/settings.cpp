#include "core/settings.hpp"

#include <cstdlib>

namespace ks::settings {
namespace {
std::string from_env(const char* name, const char* built_in) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : built_in;
}
}  // namespace

std::string alternate_host() { return from_env("KESTREL_ALTERNATE_HOST", "dl-backup.corvane.com"); }
std::string bugreport_host() { return from_env("KESTREL_BUGREPORT_HOST", "bugreport.corvane.com"); }

}  // namespace ks::settings

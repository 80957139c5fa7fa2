#pragma once

#include <string>

namespace ks::settings {

// Hosts of the maker's servers. Each has a built-in value that an environment variable
// of the same purpose replaces, so that test servers on loopback can stand in.

// Host of the fallback feed and of a component's last download attempt
// (KESTREL_ALTERNATE_HOST).
std::string alternate_host();

// HTTPS host that answers the bug-report configuration request (KESTREL_BUGREPORT_HOST).
std::string bugreport_host();

}  // namespace ks::settings

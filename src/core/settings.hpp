#pragma once

#include <optional>
#include <string>

namespace ks::settings {

// Hosts of the maker's servers. Each has a built-in value that an environment variable
// of the same purpose replaces, so that test servers on loopback can stand in.

// Host of the fallback feed and of a component's last download attempt
// (KESTREL_ALTERNATE_HOST).
std::string alternate_host();

// HTTPS host that answers the bug-report configuration request (KESTREL_BUGREPORT_HOST).
std::string bugreport_host();

// A PEM file of certificate authorities that replaces the system's trust store for
// every HTTPS request (KESTREL_CA_FILE); none by default. Verification itself always
// stays on: this only lets a test server's own authority be trusted.
std::optional<std::string> ca_file();

}  // namespace ks::settings

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks::settings {

// Hosts of the maker's servers. Each has a built-in value that an environment variable
// of the same purpose replaces, so that test servers on loopback can stand in.

// Host of the fallback feed and of a component's last download attempt
// (KESTREL_ALTERNATE_HOST).
std::string alternate_host();

// HTTPS host that answers the bug-report configuration request (KESTREL_BUGREPORT_HOST).
std::string bugreport_host();

// HTTPS host of the statistics endpoint of a business line ("music", "video", "quorvex",
// "zelt", matched exactly); none for any other key. KESTREL_STATISTICS_HOST replaces the
// host of every known line at once.
std::optional<std::string> statistics_host(std::string_view business);

// A PEM file of certificate authorities that every HTTPS request trusts in place of the
// library's default bundle file (KESTREL_CA_FILE); none by default. The authorities of
// the system's certificate folder stay trusted beside it, and verification itself always
// stays on: this only lets a test server's own authority be trusted too.
std::optional<std::string> ca_file();

}  // namespace ks::settings

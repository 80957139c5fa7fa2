#pragma once

#include "core/error.hpp"
#include "core/records.hpp"

namespace ks::feed {

// The role under which the product's own installer package is downloaded and run.
inline constexpr const char* kInstallerRole = "installer";

// Fails when the feed names no installer package (an empty "files" list), which every
// way of reading a feed must refuse before it touches the first entry.
Status require_installer_package(const Config& config);

// Appends the component made of the first file entry: role "installer", the feed's
// version, the entry's url, its sha512 as the digest and its size. The entry's url must
// already be resolved or mapped by the caller's way of reading.
void append_installer_component(Config& config);

}  // namespace ks::feed

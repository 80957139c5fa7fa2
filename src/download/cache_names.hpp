#pragma once

#include <string>
#include <vector>

#include "core/records.hpp"

namespace ks::download {

// The name of each component's file in the download folder, in list order: the last path
// segment of an address, the role for a local copy. Parallel downloads must never share
// a file, so a plain name that an earlier component already has becomes "name (2).ext",
// "name (3).ext" and so on, skipping any name another component has; a unique name stays
// as it is. A name that is not a plain file name is left for the download to refuse.
std::vector<std::string> cache_file_names(const std::vector<Component>& components);

}  // namespace ks::download

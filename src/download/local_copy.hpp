#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace ks::download {

// Copies a component that lives in a local folder into the download folder as `name`,
// its role unless that clashes (see cache_file_names), replacing an older copy. A name
// that is not a plain file name is refused, so that nothing lands outside the folder.
Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& name);

}  // namespace ks::download

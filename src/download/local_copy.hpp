#pragma once

#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace ks::download {

// Copies a component that lives in a local folder into the download folder, named after
// its role (replacing an older copy). A role that is not a plain file name is refused,
// so that nothing lands outside the download folder.
Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& role);

}  // namespace ks::download

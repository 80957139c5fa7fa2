/*
 * Copies a local component into the cache folder under a checked name, overwriting an earlier
 * copy.
 */
#include "download/local_copy.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/path_rules.hpp"

namespace ks::download {

Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& name) {
  // Checked before joining, so that the copy cannot land outside cache_dir.
  if (!is_plain_file_name(name)) {
    return fail(fmt::format("role \"{}\" is not a plain file name", name));
  }
  const std::filesystem::path destination = cache_dir / name;
  // copy_file reports failure through ec instead of throwing; a set code becomes the result's
  // error.
  std::error_code ec;
  std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing,
                             ec);
  if (ec) return fail_code(ec);
  return destination;
}

}  // namespace ks::download

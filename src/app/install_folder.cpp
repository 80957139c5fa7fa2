#include "app/install_folder.hpp"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace ks::app {
namespace {

bool is_folder_separator(char c) {
  return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator);
}

// Whether the folder's last components (trailing separators aside) are the product name:
// "/opt/MyApp" merely ends with the letters of "App" and is another folder.
bool names_product_folder(std::string_view folder, std::string_view name) {
  while (!folder.empty() && is_folder_separator(folder.back())) folder.remove_suffix(1);
  if (!folder.ends_with(name)) return false;
  const std::size_t start = folder.size() - name.size();
  return start == 0 || is_folder_separator(folder[start - 1]);
}

}  // namespace

std::string install_folder(const std::string& argument, const std::string& name) {
  if (argument.empty() || name.empty() || names_product_folder(argument, name)) return argument;
  return argument + static_cast<char>(std::filesystem::path::preferred_separator) + name;
}

}  // namespace ks::app

#pragma once

#include <string>

namespace ks::app {

// The folder an installation goes into, made of the page's folder argument and the
// product name. The argument names the parent or the product folder itself: a folder
// whose last component (trailing separators aside) is the product name is taken as it is.
std::string install_folder(const std::string& argument, const std::string& name);

}  // namespace ks::app

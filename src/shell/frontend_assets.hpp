#pragma once

#include "shell/embedded_assets.hpp"

namespace ks::shell {

// The product's pages, embedded from frontend/dist when the program is built.
AssetTable frontend_assets();

}  // namespace ks::shell

#pragma once

#include "ipc/dispatcher.hpp"

namespace ks::app {

// The command table of the product: the page's seven commands wired to their bodies.
ipc::CommandTable product_commands();

}  // namespace ks::app

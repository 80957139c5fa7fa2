#pragma once

#include "ipc/commands.hpp"

namespace ks::app {

// The command table of the product: the page's seven commands wired to their bodies.
ipc::CommandTable product_commands();

}  // namespace ks::app

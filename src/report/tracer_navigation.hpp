#pragma once

#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace ks::report {

// The script that makes a window load `url` in place of its page: the address travels
// as a JSON string literal, so no character of it can end the literal early.
std::string location_replace_script(std::string_view url);

// Loads `url` into TRACER_WINDOW. That window lives as long as the program; a shell that
// has lost it or refuses the script is broken, and the program stops with exit code 101.
void navigate_tracer(const shell::AppHandle& app, std::string_view url);

}  // namespace ks::report

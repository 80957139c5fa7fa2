#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// The command line, program path first, recorded once at start-up. Commands read it
// for "--source" and "--feed-url"; tests replace it.
void set_process_args(std::vector<std::string> args);
std::vector<std::string> process_args();

// The value after the first argument that equals `option` exactly, if any.
std::optional<std::string> option_value(const std::vector<std::string>& args,
                                        std::string_view option);

}  // namespace ks

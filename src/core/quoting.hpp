#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// A text in double quotes with every backslash and double quote escaped by a backslash:
// how paths and arguments appear in log and console lines.
std::string quote_text(std::string_view text);

// ["a", "b\\c"]: each item quoted as above, separated by ", ".
std::string quote_list(const std::vector<std::string>& items);

}  // namespace ks

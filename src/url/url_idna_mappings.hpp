#pragma once

#include <string>
#include <string_view>

namespace ks::url::detail {

// Applies the UTS 46 mapping changes of Unicode 15.1 to 17.0 that older IDNA tables do
// not have, for code points those tables already know: returns `domain` (UTF-8) with
// those code points mapped or removed, ready for processing with the older tables.
std::string with_newer_uts46_mappings(std::string_view domain);

}  // namespace ks::url::detail

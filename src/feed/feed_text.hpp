#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/records.hpp"

namespace ks::feed {

// Reads one YAML feed document into its records. Unknown keys are skipped with their
// whole value, a repeated key and a missing field are errors, texts are taken as
// written ("1.10" stays "1.10") and "size" must be an unsigned 64-bit integer. The
// error's text names the cause and, where it is known, the place ("files[0].size:
// invalid value: integer `-1`, expected u64 at line 4 column 11").
// The installer component is not appended here: each way of obtaining a feed does that.
Result<Config> parse_feed_text(std::string_view text);

}  // namespace ks::feed

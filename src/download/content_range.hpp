#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::download {

// A Content-Range value of a partial answer: "bytes FIRST-LAST/LENGTH", where LENGTH
// may be "*" when the server does not know the file's size.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete_length;
  friend bool operator==(const ContentRange&, const ContentRange&) = default;
};

// Nothing for anything but a well-formed byte range with FIRST <= LAST (an
// unsatisfied-range answer, "bytes */LENGTH", carries no range either).
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace ks::download

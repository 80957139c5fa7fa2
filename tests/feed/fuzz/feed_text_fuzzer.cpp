// libFuzzer entry for the feed reader: any bytes must give a feed or an error value,
// never a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed/internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = ks::feed::parse_feed_text(text);
  if (config) {
    // Touch what was read so that a bad record shows up under the sanitizers.
    std::size_t total = config->version.size();
    for (const auto& entry : config->files) total += entry.url.size() + entry.sha512.size();
    for (const auto& c : config->components) total += c.role.size() + c.url.size();
    if (total == static_cast<std::size_t>(-1)) return 1;
  } else if (config.error().message().empty()) {
    __builtin_trap();  // every error must carry a text
  }
  return 0;
}

/*
 * Builds the one-line system description from platform facts; system_info reads the facts, and
 * system_info_text formats given ones for tests.
 */
#include "services/system_info.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "services/internal.hpp"

namespace ks::services {

std::string memory_figure(std::uint64_t bytes) {
  // Fixed format without a precision gives the shortest digits that round-trip: 3200000000 bytes
  // give "3.2", and 16000000000 give "16".
  const double figure = static_cast<double>(bytes) / 1'000'000'000.0;
  std::array<char, 512> buffer{};
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), figure, std::chars_format::fixed);
  // On a conversion error the figure is an empty text.
  if (error != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::string system_info_text(const platform::SystemFacts& facts) {
  const auto figure = [](const std::optional<std::uint64_t>& bytes) {
    return bytes ? memory_figure(*bytes) : std::string();
  };
  return fmt::format("os: {} {}, arch: {} memory: {} / {} MB", facts.os_name,
                     facts.kernel_version.value_or(""), facts.architecture,
                     figure(facts.available_memory_bytes), figure(facts.total_memory_bytes));
}

std::string system_info() {
  return system_info_text(platform::read_system_facts());
}

}  // namespace ks::services

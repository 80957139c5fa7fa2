#include "url/url_idna_mappings.hpp"

#include <algorithm>

#include "text/charset_utf8.hpp"

namespace ks::url::detail {

namespace {

// A run of code points and where the newer tables send its first one; the rest follow
// in order. No target: the run is ignored (mapped to nothing).
struct MappingChange {
  char32_t first;
  char32_t last;
  char32_t target;
};

constexpr char32_t kIgnored = 0;

// Every code point of Unicode 15.0 whose UTS 46 status in the Unicode 17.0 table differs
// from what the Unicode 15.0 table gives, apart from U+1806, which became valid and so
// cannot be mapped to something the older tables accept. Without U+1E9E the older
// tables name another host: "FAẞ.de" would become "fass.de" instead of "faß.de".
constexpr MappingChange kChanges[] = {
    {0x04C0, 0x04C0, 0x04CF},     {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, kIgnored},
    {0x17B4, 0x17B5, kIgnored},   {0x180E, 0x180E, kIgnored}, {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, kIgnored},   {0x206A, 0x206F, kIgnored}, {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},     {0x3164, 0x3164, kIgnored}, {0xFFA0, 0xFFA0, kIgnored},
    {0x1D173, 0x1D17A, kIgnored}, {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB},  {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

const MappingChange* change_for(char32_t c) {
  const auto found = std::ranges::find_if(
      kChanges, [c](const MappingChange& change) { return c >= change.first && c <= change.last; });
  return found == std::ranges::end(kChanges) ? nullptr : found;
}

}  // namespace

std::string with_newer_uts46_mappings(std::string_view domain) {
  std::u32string mapped;
  for (char32_t c : text::decode_utf8(domain)) {
    const MappingChange* change = change_for(c);
    if (change == nullptr) {
      mapped.push_back(c);
    } else if (change->target != kIgnored) {
      mapped.push_back(change->target + (c - change->first));
    }
  }
  return text::encode_utf8(mapped);
}

}  // namespace ks::url::detail

#include "url/internal.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text/charset.hpp"

namespace ks::url::detail {

namespace {

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case U'\t':
    case U'\n':
    case U'\r':
    case U' ':
    case U'#':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'@':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  for (char32_t c : text::decode_utf8(input)) {
    if (is_forbidden_host_code_point(c)) return fail("invalid host: forbidden code point");
  }
  return percent_encode(input, EncodeSet::C0Control);
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const auto dot = domain.rfind('.');
  const auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) {
      return fail("invalid IPv6 address: missing \"]\"");
    }
    auto address = parse_ipv6(text::decode_utf8(input.substr(1, input.size() - 2)));
    if (!address) return fail(address.error());
    // fmt rather than "[" + text: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal
    // prepended to a temporary string.
    return fmt::format("[{}]", serialise_ipv6(*address));
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain = text::encode_utf8(text::decode_utf8(percent_decode(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  const auto forbidden = [](unsigned char c) { return is_forbidden_domain_code_point(c); };
  if (std::ranges::any_of(*ascii, forbidden)) {
    return fail("invalid domain: forbidden code point");
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(address.error());
    return serialise_ipv4(*address);
  }
  return ascii;
}

}  // namespace ks::url::detail

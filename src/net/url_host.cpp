/*
 * Parses a URL host. A bracketed host goes to the IPv6 parser, and an opaque host is only checked
 * and percent-encoded. Any other host is percent-decoded and converted to ASCII label by label,
 * then parsed as IPv4 when its last label is a number. Only non-ASCII labels and "xn--" labels go
 * through libidn2; the rest are just lowercased.
 */
#include "net/url_host.hpp"

#include <idn2.h>

#include <memory>

#include "net/charset_utf8.hpp"
#include "net/url_ip.hpp"
#include "net/url_percent.hpp"

namespace ks::net::url_detail {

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
  // Domains also forbid C0 controls, "%" and DEL; this check runs over the ASCII result, after
  // IDNA.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

// UTS 46 ToASCII of one label through libidn2: non-transitional processing without the
// STD3 rules. libidn2 also checks hyphens and the DNS label length, which the URL
// standard switches off; handing it only the labels that need it keeps those checks
// away from plain ASCII labels.
Result<std::string> idna_label_to_ascii(const std::string& label) {
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(label.c_str(), &raw, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // The unique_ptr frees libidn2's buffer on every return, including the failing one.
  const std::unique_ptr<char, decltype(&idn2_free)> output(raw, &idn2_free);
  if (rc != IDN2_OK) return fail(std::string("invalid domain: ") + idn2_strerror(rc));
  return ascii_lowercase(output.get());
}

bool is_label_separator(char32_t c) {
  // FULL STOP and the three dots that UTS 46 maps to it.
  return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

bool needs_idna(std::string_view label) {
  // An ASCII label that starts with "xn--", in any case, still goes to libidn2 rather than only
  // being lowercased.
  return !is_ascii(label) || (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--");
}

// The standard's domain to ASCII with beStrict false, label by label.
Result<std::string> domain_to_ascii(const std::string& domain) {
  std::string ascii;
  std::u32string label;
  // The appended dot makes the last label end like the others; the i + 1 test keeps it out of the
  // result. "a.b." gives labels "a", "b" and "", and comes out as "a.b.".
  const std::u32string code_points = decode_utf8(domain) + U'.';
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    if (!is_label_separator(code_points[i])) {
      label.push_back(code_points[i]);
      continue;
    }
    const std::string utf8_label = encode_utf8(label);
    label.clear();
    if (needs_idna(utf8_label)) {
      auto converted = idna_label_to_ascii(utf8_label);
      if (!converted) return converted;
      ascii += *converted;
    } else {
      ascii += ascii_lowercase(utf8_label);
    }
    if (i + 1 < code_points.size()) ascii += '.';
  }
  // Only an empty result fails here; empty labels inside, as in "a..b", are kept.
  if (ascii.empty()) return fail("invalid domain: empty host");
  for (unsigned char c : ascii) {
    if (is_forbidden_domain_code_point(c)) return fail("invalid domain: forbidden code point");
  }
  return ascii;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  for (char32_t c : decode_utf8(input)) {
    if (is_forbidden_host_code_point(c)) return fail("invalid host: forbidden code point");
  }
  return percent_encode(input, EncodeSet::C0Control);
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  // One trailing dot is dropped first, so "1.2.3.4." still counts as ending in a number.
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const auto dot = domain.rfind('.');
  const auto last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // An all-digit last label counts at once; otherwise it counts when parse_ipv4_number accepts it.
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
    auto address = parse_ipv6(decode_utf8(input.substr(1, input.size() - 2)));
    if (!address) return fail(address.error());
    return "[" + serialise_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  // The host is percent-decoded and passed through decode_utf8 and encode_utf8 before conversion,
  // so an escaped "%41" is handled like "A".
  const std::string domain = encode_utf8(decode_utf8(percent_decode(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // Once the last label is a number, a failure of parse_ipv4 fails the whole host instead of
  // leaving it a domain.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(address.error());
    return serialise_ipv4(*address);
  }
  return ascii;
}

}  // namespace ks::net::url_detail

#pragma once

// Internal to url/: the parser's record and the steps of the URL Standard behind
// url/url.hpp, seen only by the module's own files and by the tests of its rules.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "url/url.hpp"

namespace ks::url::detail {

// --- The record and the basic URL parser (url_parser.cpp) ---

// The fields of a URL while the parser works on them; hosts are kept serialised.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;  // segments, or the one opaque path
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The states of the basic URL parser that a setter may start in.
enum class StateOverride { Host };

// The basic URL parser. Without an override it fills a fresh `url` from `input`,
// resolving against `base`; with one it changes the part of an existing `url`, which
// may be left partly changed when it fails.
Status basic_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                   std::optional<StateOverride> state_override = std::nullopt);

// --- Percent-encoding (url_percent.cpp) ---

bool in_encode_set(char32_t c, EncodeSet set);

// Appends `c` to `out`, as "%XX" escapes of its UTF-8 bytes when it is in `set`.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// --- Hosts (url_host.cpp) ---

// The host parser: returns the serialised host (a domain, a dotted IPv4 address, a
// bracketed IPv6 address, an opaque host, or the empty host). `input` is UTF-8, still
// percent-encoded.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Whether a domain's last label is a number, in which case it must be an IPv4 address.
bool ends_in_a_number(std::string_view domain);

// --- IPv4 and IPv6 addresses (url_ip.cpp) ---

using Ipv6Address = std::array<std::uint16_t, 8>;

// One dotted part of an IPv4 address: decimal, "0x" hex or "0" octal. Nothing when the
// part is not a number in its radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part);

Result<std::uint32_t> parse_ipv4(std::string_view input);
std::string serialise_ipv4(std::uint32_t address);

Result<Ipv6Address> parse_ipv6(std::u32string_view input);
// The shortest form: lower-case hex, the first longest run of two or more zeros as "::".
std::string serialise_ipv6(const Ipv6Address& address);

// --- Domain to ASCII (url_idna.cpp) ---

// The URL Standard's "domain to ASCII" of a percent-decoded UTF-8 domain.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ks::url::detail

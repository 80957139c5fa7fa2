#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ks::url {

// A URL as the WHATWG URL Standard parses and serialises it.
class Url {
 public:
  // Parses `input`, relative to `base` when one is given. Fails with a display text
  // when the standard's parser returns failure.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const noexcept;  // the serialisation
  std::string protocol() const;              // scheme followed by ":"
  std::string_view scheme() const;
  std::string username() const;
  std::string password() const;
  std::string host() const;      // host, with ":" and the port when there is one
  std::string hostname() const;  // serialised host only
  std::optional<std::uint16_t> port() const;
  std::string pathname() const;  // serialised path
  std::string search() const;    // "" or "?" followed by the query
  std::string hash() const;      // "" or "#" followed by the fragment
  bool has_opaque_path() const;
  bool is_special() const;

  // The path's segments (percent-escapes kept); nothing for an opaque path.
  std::optional<std::vector<std::string>> path_segments() const;

  // The standard's host setter; fails when the URL cannot have a host or the new
  // host does not parse. A failed set leaves the URL unchanged.
  Status set_host(std::string_view host);
  // The host setter for an address sent to another host: a login belongs to the scheme,
  // host and port it was written for, so the user name and password are dropped when the
  // host or the port changes, and kept when both stay as they were.
  Status move_to_host(std::string_view host);

  // The standard's password setter: the password percent-encoded by the userinfo set. A URL
  // that cannot have a login (no host, an empty one, or a file URL) stays as it is.
  void set_password(std::string_view password);

  // Appends "name=value" to the query, after a "&" when the query already holds
  // something, with both percent-encoded by the component set so that a "&", "=", "+"
  // or "#" in them stays theirs. What the query held and the fragment stay as they are,
  // so a signed query keeps its bytes.
  void append_query_pair(std::string_view name, std::string_view value);

 private:
  Url() = default;
  void serialise();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments, or one opaque path
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// application/x-www-form-urlencoded serialisation of name/value pairs.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The percent-encode sets of the URL Standard, each a superset of the one before it
// (form-urlencoded aside, which also turns spaces into "+").
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// Percent-encodes every code point of UTF-8 `text` that is in `set`, as "%XX" escapes of
// its UTF-8 bytes.
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XX" with its byte; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

// The standard's ASCII code-point classes, and its ASCII lower-casing, which leaves every
// other code point as it is: the code-point faces of core/ascii.hpp, for the parser.
bool is_ascii_hex_digit(char32_t c);
bool is_ascii_digit(char32_t c);
bool is_ascii_alpha(char32_t c);
char32_t ascii_lower(char32_t c);

}  // namespace ks::url

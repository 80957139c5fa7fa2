#include "url/internal.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ascii.hpp"
#include "text/charset.hpp"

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

// Applies the UTS 46 mapping changes of Unicode 15.1 to 17.0 that older IDNA tables do
// not have, for code points those tables already know: returns `domain` (UTF-8) with
// those code points mapped or removed, ready for processing with the older tables.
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

using Uts46Converter = std::unique_ptr<UIDNA, decltype(&uidna_close)>;

struct SharedConverter {
  Uts46Converter converter{nullptr, &uidna_close};
  UErrorCode open_error = U_ZERO_ERROR;
};

// Browsers' processing: non-transitional (so "ß", "ς" and the joiners stay), with the
// bidi and joiner rules; UseSTD3ASCIIRules stays off.
const SharedConverter& uts46() {
  static const SharedConverter shared = [] {
    SharedConverter opened;
    opened.converter.reset(
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                        &opened.open_error));
    return opened;
  }();
  return shared;
}

// The checks that the URL Standard switches off (CheckHyphens and VerifyDnsLength false):
// ICU reports them but still converts the labels.
constexpr std::uint32_t kUncheckedErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const char* describe_idna_errors(std::uint32_t errors) {
  const std::pair<std::uint32_t, const char*> texts[] = {
      {UIDNA_ERROR_DISALLOWED, "disallowed code point"},
      {UIDNA_ERROR_PUNYCODE, "invalid Punycode"},
      {UIDNA_ERROR_INVALID_ACE_LABEL, "a label beginning with \"xn--\" is not valid"},
      {UIDNA_ERROR_LEADING_COMBINING_MARK, "a label begins with a combining mark"},
      {UIDNA_ERROR_BIDI, "right-to-left text breaks the bidi rule"},
      {UIDNA_ERROR_CONTEXTJ, "a joiner is not allowed in its place"},
      {UIDNA_ERROR_LABEL_HAS_DOT, "a label holds a dot"},
  };
  for (const auto& [error, text] : texts) {
    if ((errors & error) != 0) return text;
  }
  return "rejected by UTS 46 processing";
}

Result<std::string> uts46_to_ascii(std::string_view domain) {
  const SharedConverter& shared = uts46();
  if (!shared.converter) {
    return fail(std::string("invalid domain: IDNA processing is not available: ") +
                u_errorName(shared.open_error));
  }
  const std::string input = with_newer_uts46_mappings(domain);
  if (input.size() > INT32_MAX) return fail("invalid domain: too long");
  std::string output(input.size() * 4 + 16, '\0');
  for (;;) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        shared.converter.get(), input.data(), static_cast<std::int32_t>(input.size()),
        output.data(), static_cast<std::int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      output.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return fail(std::string("invalid domain: ") + u_errorName(status));
    const std::uint32_t errors = info.errors & ~kUncheckedErrors;
    if (errors != 0) return fail(std::string("invalid domain: ") + describe_idna_errors(errors));
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  // An all-ASCII domain is never refused here, not even one with an "xn--" label that
  // is not valid Punycode: browsers only lowercase it.
  auto ascii =
      is_ascii(domain) ? Result<std::string>(ascii_lowercase(domain)) : uts46_to_ascii(domain);
  if (ascii && ascii->empty()) return fail("invalid domain: empty host");
  return ascii;
}

}  // namespace ks::url::detail

/*
 * Parses and serialises the IP address forms a URL host can take. parse_ipv4 splits the text on
 * dots, reads each part with parse_ipv4_number (decimal, "0x" hex or "0" octal, saturating at
 * kTooLarge) and packs the parts into 32 bits, the last part filling every byte the others leave.
 * parse_ipv6 gives the code points to an Ipv6Reader, which reads them in one pass into eight
 * 16-bit pieces. It notes where "::" stood, reads a trailing dotted IPv4 part into two pieces, and
 * finally moves the pieces after "::" to the end. serialise_ipv4 and serialise_ipv6 write
 * addresses back in their shortest form.
 */
#include "url/internal.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/ascii.hpp"

namespace ks::url::detail {

namespace {

// Anything above this cannot be part of an address; saturating keeps the sums exact.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 40;

// Splits on every dot without trimming, so "1..2." gives "1", "", "2", "" and an empty input gives
// one empty part; the result is never empty, which parse_ipv4 relies on when it calls back().
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Returns -1 when the character is not a hex digit or its value is not below the radix: with radix
// 8, '9' gives -1; with radix 10, 'a' gives -1.
int digit_value(char c, int radix) {
  const auto value = hex_digit_value(c);
  return value && static_cast<int>(*value) < radix ? static_cast<int>(*value) : -1;
}

// pointer_ is the position in input_, piece_index_ the next piece to fill, and compress_ the piece
// index at which "::" stood; read() consumes this state, so each reader is used once.
class Ipv6Reader {
 public:
  explicit Ipv6Reader(std::u32string_view input) : input_(input) {}
  Result<Ipv6Address> read();

 private:
  // Past the end this gives 0, which fails every digit, colon and dot test, so the loops stop at
  // the end without their own bounds checks.
  char32_t at(std::size_t i) const { return i < input_.size() ? input_[i] : 0; }
  char32_t c() const { return at(pointer_); }
  bool at_end() const { return pointer_ >= input_.size(); }
  Status read_embedded_ipv4();
  void apply_compression();

  std::u32string_view input_;
  std::size_t pointer_ = 0;
  Ipv6Address address_{};
  std::size_t piece_index_ = 0;
  std::optional<std::size_t> compress_;
};

Status Ipv6Reader::read_embedded_ipv4() {
  // From piece 7 on, the second piece would fall past the end of the address.
  if (piece_index_ > 6) return fail("invalid IPv6 address: IPv4 part in the wrong place");
  int numbers_seen = 0;
  while (!at_end()) {
    // Every number after the first needs a dot before it; a fifth number, or anything else, is
    // refused.
    if (numbers_seen > 0) {
      if (c() == U'.' && numbers_seen < 4) {
        ++pointer_;
      } else {
        return fail("invalid IPv6 address: malformed IPv4 part");
      }
    }
    if (!is_ascii_digit(c())) return fail("invalid IPv6 address: malformed IPv4 part");
    std::optional<int> piece;
    while (is_ascii_digit(c())) {
      const int number = static_cast<int>(c() - U'0');
      // A single "0" is accepted, but "01" fails because a second digit arrives while the piece is
      // still 0.
      if (!piece) {
        piece = number;
      } else if (*piece == 0) {
        return fail("invalid IPv6 address: leading zero in IPv4 part");
      } else {
        *piece = *piece * 10 + number;
      }
      // Checked after each digit, so a long digit run is refused before the int can overflow.
      if (*piece > 255) return fail("invalid IPv6 address: IPv4 part out of range");
      ++pointer_;
    }
    // The piece starts at zero, so the first number of a pair ends up in the high byte once the
    // second is added.
    address_[piece_index_] = static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + *piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece_index_;
  }
  if (numbers_seen != 4) return fail("invalid IPv6 address: IPv4 part too short");
  return {};
}

// Example "1::2": "1" goes to piece 0, the second colon sets compress_ to 2, "2" goes to piece 2
// and piece_index_ ends at 3; one swap moves piece 2 to piece 7, leaving 1:0:0:0:0:0:0:2.
// Swapping, not copying, leaves the old place holding a zero from the end.
void Ipv6Reader::apply_compression() {
  std::size_t swaps = piece_index_ - *compress_;
  piece_index_ = 7;
  while (piece_index_ != 0 && swaps > 0) {
    std::swap(address_[piece_index_], address_[*compress_ + swaps - 1]);
    --piece_index_;
    --swaps;
  }
}

// Without "::" exactly eight pieces are needed; with it any smaller count is accepted and the gap
// is filled by apply_compression.
Result<Ipv6Address> Ipv6Reader::read() {
  // A leading colon is only allowed as the start of "::", which reserves piece 0 as compressed.
  if (c() == U':') {
    if (at(pointer_ + 1) != U':') return fail("invalid IPv6 address: lone leading colon");
    pointer_ += 2;
    ++piece_index_;
    compress_ = piece_index_;
  }
  while (!at_end()) {
    // Eight pieces already read and input left over means a ninth piece.
    if (piece_index_ == 8) return fail("invalid IPv6 address: too many pieces");
    if (c() == U':') {
      if (compress_) return fail("invalid IPv6 address: more than one \"::\"");
      ++pointer_;
      ++piece_index_;
      compress_ = piece_index_;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece, so value stays within 16 bits; a fifth digit is left in
    // place and fails as an unexpected character.
    while (length < 4 && is_ascii_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(digit_value(static_cast<char>(c()), 16));
      ++pointer_;
      ++length;
    }
    // A dot after digits means those digits began an IPv4 part: pointer_ moves back over them so
    // read_embedded_ipv4 rereads them as decimal, and the IPv4 part must end the input.
    if (c() == U'.') {
      if (length == 0) return fail("invalid IPv6 address: malformed IPv4 part");
      pointer_ -= length;
      if (auto status = read_embedded_ipv4(); !status) return fail(status.error());
      break;
    }
    // A single colon is consumed as a separator; if a second follows, the next loop pass treats it
    // as "::". "1:" at the end fails.
    if (c() == U':') {
      ++pointer_;
      if (at_end()) return fail("invalid IPv6 address: trailing colon");
    } else if (!at_end()) {
      return fail("invalid IPv6 address: unexpected character");
    }
    address_[piece_index_] = static_cast<std::uint16_t>(value);
    ++piece_index_;
  }
  if (compress_) {
    apply_compression();
  } else if (piece_index_ != 8) {
    return fail("invalid IPv6 address: too few pieces");
  }
  return address_;
}

}  // namespace

// "0x7f" gives 127, "010" gives 8 and "08" gives nothing; "0" alone is decimal 0, and "0x" alone
// leaves no digits and gives 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part.front() == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Saturating at 2^40 keeps every product within 64 bits and still exceeds any part limit,
    // including 2^32 for a single-part address.
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  // One trailing dot is dropped, so "1.2.3.4." has four parts; "1.2.3.4.." keeps an empty part and
  // fails.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address: a part is not a number");
    numbers.push_back(*number);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address: a part is out of range");
  }
  // The last part fills the bytes the others leave: with n parts it must be below 2^(8·(5−n)),
  // e.g. 2^32 for one part, 2^24 for two. "127.1" gives 127 << 24 plus 1, that is 127.0.0.1.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return fail("invalid IPv4 address: out of range");
  std::uint64_t address = numbers.back();
  // Leading part i lands in byte 3 − i, counting from the least significant.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

Result<Ipv6Address> parse_ipv6(std::u32string_view input) {
  return Ipv6Reader(input).read();
}

std::string serialise_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 means a lone zero piece is never compressed, and the strict comparison keeps the
  // first of equal runs: 1:0:0:2:0:0:3:4 becomes "1::2:0:0:3:4".
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // At index 0 both colons are written here; elsewhere the colon after the previous piece
      // supplies the first one.
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    // No colon follows the last piece.
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace ks::url::detail

#include "text/internal.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "text/charset.hpp"

namespace ks::text::detail {

namespace {

struct IconvName {
  std::string_view encoding;
  const char* iconv_name;
};

// glibc's converters for the legacy encodings. Where the WHATWG encoding is a superset
// of the one its name suggests, the superset's converter is used: GBK decodes as
// gb18030, Big5 includes HKSCS, Shift_JIS is Windows-31J and EUC-KR is Windows-949.
constexpr IconvName kIconvNames[] = {
    {"IBM866", "IBM866"},
    {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"},
    {"ISO-8859-7", "ISO-8859-7"},
    {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"ISO-8859-10", "ISO-8859-10"},
    {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"},
    {"ISO-8859-15", "ISO-8859-15"},
    {"ISO-8859-16", "ISO-8859-16"},
    {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},
    {"macintosh", "MACINTOSH"},
    {"windows-874", "CP874"},
    {"windows-1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"windows-1252", "CP1252"},
    {"windows-1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"GBK", "GB18030"},
    {"gb18030", "GB18030"},
    {"Big5", "BIG5-HKSCS"},
    {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"},
    {"Shift_JIS", "CP932"},
    {"EUC-KR", "CP949"},
};

const char* iconv_name_for(std::string_view encoding) {
  for (const auto& entry : kIconvNames) {
    if (entry.encoding == encoding) return entry.iconv_name;
  }
  return nullptr;
}

class IconvHandle {
 public:
  explicit IconvHandle(const char* from) : handle_(iconv_open("UTF-8", from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// The Windows code pages of the standard map their unassigned bytes in 0x80-0x9F to the
// C1 controls of the same value, where glibc reports them as invalid.
std::optional<char32_t> single_byte_fallback(std::string_view encoding, unsigned char byte) {
  if (encoding.starts_with("windows-") && byte >= 0x80 && byte <= 0x9F) return byte;
  return std::nullopt;
}

std::string decode_with_iconv(std::string_view bytes, std::string_view encoding,
                              const char* iconv_name) {
  IconvHandle converter(iconv_name);
  if (!converter.valid()) return encode_utf8(decode_utf8(bytes));
  std::string out;
  std::array<char, 4096> buffer{};
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t rc = iconv(converter.get(), &in, &in_left, &out_ptr, &out_left);
    const int err = errno;
    out.append(buffer.data(), static_cast<std::size_t>(out_ptr - buffer.data()));
    if (rc != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    if (err == EILSEQ) {
      const auto byte = static_cast<unsigned char>(*in);
      append_utf8(out, single_byte_fallback(encoding, byte).value_or(kReplacementCharacter));
      ++in;
      --in_left;
      continue;
    }
    // A sequence cut off by the end of the body.
    append_utf8(out, kReplacementCharacter);
    break;
  }
  char* out_ptr = buffer.data();
  std::size_t out_left = buffer.size();
  iconv(converter.get(), nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer.data(), static_cast<std::size_t>(out_ptr - buffer.data()));
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // 0 while no lead surrogate waits: a lead surrogate is never 0. (A std::optional here
  // draws a false "maybe uninitialized" from g++ 12 at -Os.)
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const char32_t unit = big_endian ? (first << 8) | second : (second << 8) | first;
    if (lead_surrogate != 0) {
      const char32_t lead = std::exchange(lead_surrogate, 0);
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      append_utf8(out, kReplacementCharacter);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacementCharacter);
    } else {
      append_utf8(out, unit);
    }
  }
  if (lead_surrogate != 0 || i < bytes.size()) append_utf8(out, kReplacementCharacter);
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char byte : bytes) append_utf8(out, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
  return out;
}

}  // namespace

std::string decode_with_encoding(std::string_view bytes, std::string_view encoding) {
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  // The replacement encoding stands for encodings that are unsafe to decode at all.
  if (encoding == "replacement") return bytes.empty() ? std::string() : "\xEF\xBF\xBD";
  if (const char* iconv_name = iconv_name_for(encoding)) {
    return decode_with_iconv(bytes, encoding, iconv_name);
  }
  return encode_utf8(decode_utf8(bytes));
}

}  // namespace ks::text::detail

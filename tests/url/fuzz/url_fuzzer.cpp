// libFuzzer entry for the URL parser. Every request goes to the parser's serialisation of
// its address, so that serialisation must parse back to itself; and the download folder's
// file name taken from it must never be a dot segment, which would name a folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/cache_names.hpp"
#include "url/url.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = ks::url::Url::parse(input);
  if (!url) {
    require(!url.error().message().empty());
    return 0;
  }
  const std::string& href = url->href();
  auto again = ks::url::Url::parse(href);
  require(again.has_value() && again->href() == href);

  for (std::string_view address : {input, std::string_view(href)}) {
    const auto name = ks::download::file_name_from_url(address);
    require(!name || (*name != "." && *name != ".."));
  }
  return 0;
}

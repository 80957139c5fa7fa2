#include "net/curl_handle.hpp"

#include <mutex>
#include <string>
#include <system_error>

#include "core/login.hpp"

namespace ks::net::curl {
namespace {

// A text that quotes a proxy value between single quotes, with the password of the quoted
// value masked: libcurl quotes a proxy value it cannot use as it found it.
std::string without_quoted_password(std::string_view text) {
  auto open = text.find('\'');
  auto close = text.rfind('\'');
  if (open == std::string_view::npos || close == open) return std::string(text);
  std::string masked(text.substr(0, open + 1));
  masked.append(without_password(text.substr(open + 1, close - open - 1), LoginRule::ProxyValue));
  masked.append(text.substr(close));
  return masked;
}

}  // namespace

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status HeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
  if (grown == nullptr) return fail("out of memory while building request headers");
  // curl_slist_append returns the same head once the list exists.
  if (!list_) list_.reset(grown);
  return {};
}

Result<Easy> make_easy() {
  ensure_global_init();
  Easy easy(curl_easy_init());
  if (!easy) return fail("failed to create an HTTP transfer");
  return easy;
}

std::string describe(CURLcode code, const char* error_buffer, long os_error) {
  std::string text = error_buffer != nullptr && *error_buffer != '\0'
                         ? without_quoted_password(error_buffer)
                         : std::string(curl_easy_strerror(code));
  if (os_error == 0) return text;
  const std::string reason = std::generic_category().message(static_cast<int>(os_error));
  if (text.find(reason) == std::string::npos) text += " (" + reason + ")";
  return text;
}

}  // namespace ks::net::curl

#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/error.hpp"

namespace ks::net::curl {

// libcurl's process-wide set-up must run once before the first handle, and never
// concurrently with handle creation.
void ensure_global_init();

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const noexcept { curl_mime_free(mime); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// A header list that grows in order.
class HeaderList {
 public:
  Status append(const std::string& line);
  curl_slist* get() const noexcept { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistDeleter> list_;
};

Result<Easy> make_easy();

// The display text of a failed transfer: the detailed buffer when libcurl filled it, and
// the system's reason (`os_error`, an errno value; 0 for none) when the text lacks it, as
// libcurl's connection errors do ("Couldn't connect to server" for a refused connection
// and for a process out of descriptors alike).
std::string describe(CURLcode code, const char* error_buffer, long os_error = 0);

}  // namespace ks::net::curl

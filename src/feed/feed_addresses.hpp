#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "url/url.hpp"

namespace ks::feed {

// Makes a feed's reference absolute against the feed's own address. A reference that
// starts with the lower-case bytes "http" is returned as written; otherwise one leading
// "/" is dropped, so that "x.7z" and "/x.7z" both name the file in the feed's folder,
// and the rest is joined by the WHATWG rules. Fails when the join fails (a host that
// the URL parser rejects).
Result<std::string> resolve_url(const url::Url& base, std::string_view reference);

// The last component of an absolute URL's path, read with both "/" and "\" as
// separators and with its percent-escapes kept ("My%20App.7z"). Nothing for a text that
// is no absolute URL, for a path without a file name and for "..".
std::optional<std::string> local_file_name(std::string_view address);

}  // namespace ks::feed

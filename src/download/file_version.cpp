#include "download/file_version.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace ks::download {

namespace {

constexpr std::string_view kWeakPrefix = "W/";

// A weak tag starts with "W/"; anything else that is not quoted is no tag at all.
bool is_strong_tag(std::string_view tag) {
  return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"';
}

// The tag without its weakness mark: weak comparison, the only one a weak tag allows.
std::string_view opaque_tag(std::string_view tag) {
  if (tag.starts_with(kWeakPrefix)) tag.remove_prefix(kWeakPrefix.size());
  return tag;
}

std::optional<std::string> stated(const net::ResponseHead& head, std::string_view name) {
  const auto value = head.header(name);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

}  // namespace

FileVersion FileVersion::from_head(const net::ResponseHead& head) {
  FileVersion version;
  version.etag_ = stated(head, "ETag");
  if (!version.etag_) version.last_modified_ = stated(head, "Last-Modified");
  return version;
}

std::optional<std::string> FileVersion::if_range() const {
  if (etag_ && is_strong_tag(*etag_)) return etag_;
  return std::nullopt;
}

std::optional<std::string> FileVersion::change_in(const net::ResponseHead& head) const {
  if (etag_) {
    const auto tag = stated(head, "ETag");
    if (!tag || opaque_tag(*tag) == opaque_tag(*etag_)) return std::nullopt;
    return fmt::format("the file changed on the server: ETag {} is not the {} it started with",
                       *tag, *etag_);
  }
  if (last_modified_) {
    const auto date = stated(head, "Last-Modified");
    if (!date || *date == *last_modified_) return std::nullopt;
    return fmt::format(
        "the file changed on the server: Last-Modified \"{}\" is not the \"{}\" it started with",
        *date, *last_modified_);
  }
  return std::nullopt;
}

}  // namespace ks::download

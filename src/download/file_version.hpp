#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/http_client.hpp"

// Internal to download/ (file_version.cpp): the file's version on the server.
namespace ks::download {

// What tells one version of the server's file from another, as the size request's answer
// stated it: its ETag, else its Last-Modified date. A server that states neither gives a
// version that never sees a change.
class FileVersion {
 public:
  static FileVersion from_head(const net::ResponseHead& head);

  // The If-Range value under which a server answers a range of this version only, and the
  // whole current file otherwise. Only a strong ETag may serve: a weak one never matches
  // there, and a date is trusted only under rules a client cannot check.
  std::optional<std::string> if_range() const;

  // Why `head` belongs to another version; nothing when it shows this version or states no
  // validator of the kind held, which cannot tell. ETags compare by their opaque part, so
  // a tag that only became weak is the same version.
  std::optional<std::string> change_in(const net::ResponseHead& head) const;

 private:
  std::optional<std::string> etag_;
  std::optional<std::string> last_modified_;
};

// What the size request learnt about the file.
struct RemoteFile {
  std::optional<std::uint64_t> size;  // nothing when the server did not state it
  FileVersion version;

  // The size the parts are planned with, where 0 stands for "not stated".
  std::uint64_t planned_total() const { return size.value_or(0); }
  // A stated size of 0 is a complete file already: there is no byte to ask for.
  bool known_empty() const { return size == 0u; }
};

}  // namespace ks::download

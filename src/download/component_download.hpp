#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/records.hpp"

// Internal to download/ (component_download.cpp): the steps of one component's download.
namespace ks::download {

// The digest of `file` of the kind expected, in its form: lower-case hexadecimal MD5, or
// padded base64 SHA-512. Empty when the file cannot be read, which never equals a digest.
std::string component_digest(const std::filesystem::path& file, DigestKind kind);

// The address of one download attempt: `url` with the version as one more query pair,
// "t=<version>", so that a cache between us and the host never serves another version's
// file. A query of the host's own (a signature) keeps its bytes; the fragment stays last.
// An address that does not parse gets "?t=<version>" as written, and fails as itself.
std::string versioned_address(const std::string& url, const std::string& version);

struct AlternateAddress {
  std::string href;
  bool host_replaced = false;  // false: the parser refused the host, the address is unchanged
};

// `url` in the parser's normal form with its host replaced by `host` (which may carry a
// port); path, query and fragment stay, and a login stays only where the host and port do
// (the feed's login is no business of the alternate host). Nothing when `url` does not
// parse.
std::optional<AlternateAddress> alternate_address(const std::string& url, const std::string& host);

// Copies a component that lives in a local folder into the download folder as `name`,
// its role unless that clashes (see cache_file_names), replacing an older copy. A name
// that is not a plain file name is refused, so that nothing lands outside the folder; so
// is a source that is no regular file or holds more than the feed's `stated_size`, and a
// failed copy leaves nothing in the folder.
Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& name,
                                                   std::uint64_t stated_size);

}  // namespace ks::download

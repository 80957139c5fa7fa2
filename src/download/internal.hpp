#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "download/file_version.hpp"
#include "download/shared_file.hpp"
#include "net/http_client.hpp"
#include "runtime/channel.hpp"

// Internal to download/: what its files share, how one file is asked for and what every
// part of it works with. Each file's own steps are declared in the header beside it
// (cache_names.hpp, part_plan.hpp, file_version.hpp, part_attempt.hpp, ranged_download.hpp,
// component_download.hpp, progress.hpp), for the module's files and the tests of its rules.
// No other module includes them.
namespace ks::download {

// Every request of a download asks for the file's bytes as they are: an encoded body has
// another length and other bytes than the ranges of the file.
inline constexpr std::string_view kIdentityEncoding = "identity";

// How a download asks for the file's bytes.
enum class FetchMode : std::uint8_t {
  // Up to four ranged parts, each resumed where it broke off; an answer of another version
  // than the size request's discards the file.
  Ranged,
  // One stream that begins with one whole-file answer, so that all of it is of one version;
  // a resume that meets another version begins the stream again from the first byte.
  WholeAnswer,
};

// Where one file comes from and how to ask for it: the same for the size request and for
// every request of every part.
struct FileSource {
  net::HttpClient client;
  std::string url;
  net::Headers extra_headers;  // sent after our own, in their order
  FetchMode mode = FetchMode::Ranged;
};

// Our own headers of a request, "Accept-Encoding: identity" among them, then the caller's
// in their order.
net::Headers request_headers(net::Headers own, const net::Headers& extra_headers);

// What every part of one file works with; each part task holds its own copy.
struct FileTransfer {
  FileSource source;
  RemoteFile remote;  // what the size request stated
  std::shared_ptr<SharedFile> file;
  runtime::Sender<WrittenBytes> counts;  // every chunk written, with its stream
};

}  // namespace ks::download

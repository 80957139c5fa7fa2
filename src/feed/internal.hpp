#pragma once

// Internal to feed/: the pieces that the module's ways of reading a feed share, seen only
// by its own files and by the tests of its rules. The rest of the program calls
// feed/feed.hpp.

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.hpp"
#include "core/records.hpp"
#include "net/http_client.hpp"
#include "url/url.hpp"

namespace ks::feed {

// --- The feed cache ---

// Every feed fetched over HTTP in this process, by its address compared exactly. Entries
// hold absolute addresses and end with the installer component; they are never dropped.
// The cache stores and hands out copies, and holds its lock only while one entry is
// copied, never across a request.
class FeedCache {
 public:
  void store(const std::string& address, const ReleaseFeed& feed);
  std::optional<ReleaseFeed> find(const std::string& address) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ReleaseFeed> entries_;
};

extern FeedCache FEED_CACHE;

// A copy of the feed stored under exactly `address`, waiting for the lock if needed.
std::optional<ReleaseFeed> cached_feed(const std::string& address);

// --- Fetching over HTTP ---

// The base of a fetched feed's relative addresses: the address that really answered it
// (`answer.address`, where the redirects ended), so that a feed served by the fallback
// host or moved elsewhere names its files there; the address it was asked at when the
// answer does not tell. Fails when the chosen address is no absolute URL.
Result<url::Url> base_address_for(const net::ResponseHead& answer, std::string_view asked_at);

// Feeds are a few kilobytes. A body beyond this limit is no feed, and holding it whole
// could exhaust the memory, so reading stops there and the attempt fails.
inline constexpr std::size_t kFeedBodyLimit = 16 * 1024 * 1024;

// GET of `address` with the client's own settings, at most twice without a pause. An
// answer counts only with a success status (2xx): a transport error and an error page
// alike, and a body over kFeedBodyLimit, are logged as a failed attempt ("1 / 2, get {address}
// error {reason}"). Nothing after two failed attempts.
std::optional<net::Response> send_feed_request(const net::HttpClient& client,
                                               const std::string& address);

// --- Addresses and local paths ---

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

// The folder of a local feed path, read with both "/" and "\" as separators and trailing
// separators ignored: "a/b/latest.yml" gives "a/b", "/latest.yml" gives "/", and a bare
// file name gives the empty folder (the working folder). Nothing for the empty text and
// for a root alone, which have no parent.
std::optional<std::string> parent_folder(std::string_view path);

// Joins a file name to a folder with the platform's separator, never doubling one that
// the folder already ends with; the empty folder gives the name itself.
std::string join_path(std::string_view folder, std::string_view name);

// --- The feed's text and records ---

// The whole file as UTF-8 text, a link at the path followed. Fails with the file system's
// own message, with "the feed file is not a regular file" for a pipe or device (read
// without waiting), with "feed file larger than 16777216 bytes" beyond kFeedBodyLimit,
// or with "stream did not contain valid UTF-8" when the bytes are not UTF-8.
Result<std::string> read_utf8_file(const std::string& path);

// Reads one YAML feed document into its records. Unknown keys are skipped with their
// whole value, a repeated key and a missing field are errors, texts are taken as
// written ("1.10" stays "1.10") and "size" must be an unsigned 64-bit integer. The
// error's text names the cause and, where it is known, the place ("files[0].size:
// invalid value: integer `-1`, expected u64 at line 4 column 11").
// The installer component is not appended here: finish_feed does that.
Result<ReleaseFeed> parse_feed_text(std::string_view text);

// A digest as a feed writes it, under "md5" or "sha512" alike. The feed names no
// algorithm, so the text's length tells: 32 characters are an MD5 in lower-case
// hexadecimal, any other length a SHA-512 in padded base64.
Digest feed_digest(std::string text);

// How one way of reading a feed turns an address written in the feed into the one the
// download uses (resolved against the feed's address, or pointed at a file beside it),
// or the reason it cannot.
using AddressRule = std::function<Result<std::string>(const std::string& written)>;

// Finishes a feed just read, for every way of reading one: it refuses a feed without an
// installer package (an empty "files" list), puts every component's address and then
// the package's through `rule`, in the order of the finished list, and appends the
// installer component: role "installer", the feed's version, the package's address, its
// "sha512" as the digest and its size. Fails at the first address the rule refuses, with
// the rule's error. File entries after the first keep their addresses as written.
Status finish_feed(ReleaseFeed& feed, const AddressRule& rule);

}  // namespace ks::feed

namespace ks::feed::yaml {

// --- YAML documents and values, for the feed text reader ---

// "{message} at line {line} column {column}", counted from 1; the message alone when the
// YAML library gave no place.
std::string with_place(std::string_view message, const YAML::Mark& mark);

// Loads the one YAML document of `text`. Fails for a text without a document ("EOF while
// parsing a value"), with a second document, and with the YAML library's syntax errors.
// A stray token that the library would read again and again as one more empty document
// (a "," at the top level) is reported as a syntax error instead of loading forever.
Result<YAML::Node> load_single_document(std::string_view text);

// The text of a scalar exactly as the feed wrote it. The YAML library turns the plain
// words "~", "null", "Null" and "NULL" into null nodes and forgets which word it saw;
// `source` (the text the node was loaded from) gives the word back, and an empty value
// stays the empty text.
std::string scalar_text(const YAML::Node& node, std::string_view source);

// A scalar read as a YAML integer in the range of an unsigned 64-bit number, or the
// reason why it is none, in the words of a strict deserializer ("invalid value: integer
// `-1`, expected u64").
Result<std::uint64_t> read_u64(const YAML::Node& node);

// How a value of the wrong kind is named in an error: "map", "sequence", "unit value",
// "integer `5`", "floating point `1.5`", "boolean `true`" or "string \"abc\"".
std::string describe_value(const YAML::Node& node);

}  // namespace ks::feed::yaml

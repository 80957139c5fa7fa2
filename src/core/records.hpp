#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

// The role under which the product's own installer package is downloaded and run: the
// feed appends it as the last component, the record leaves it out, the installer step
// runs it.
inline constexpr std::string_view kInstallerRole = "installer";

// The algorithm of an expected digest, with the text form the feed writes it in.
enum class DigestKind { Md5Hex, Sha512Base64 };

// An expected digest: its text as the feed wrote it, and what that text is a digest of.
// Empty text: nothing to check.
struct Digest {
  DigestKind kind = DigestKind::Md5Hex;
  std::string text;
  friend bool operator==(const Digest&, const Digest&) = default;
};

// One component of the release feed ("componments" in the feed's own spelling). The
// digest comes from the key "md5" for a component, from the package's "sha512" for the
// installer component.
struct Component {
  std::string role;
  std::string version;
  std::string url;
  Digest digest;
  std::uint64_t size = 0;
  friend bool operator==(const Component&, const Component&) = default;
};

// One package of the feed's "files"; the first one is the product's installer.
struct FileEntry {
  std::string url;
  std::string sha512;
  std::uint64_t size = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// The whole feed document. Once read, `components` (the feed's "componments") ends with
// the installer component.
struct ReleaseFeed {
  std::string version;
  std::vector<FileEntry> files;
  std::vector<Component> components;
  friend bool operator==(const ReleaseFeed&, const ReleaseFeed&) = default;
};

// The outcome of one component download, and an entry of "componments.json".
// `md5`, named by its key there, is the text of the digest expected last, whatever its
// kind. `path` is absent when no file was accepted.
struct InstalledComponent {
  std::string role;
  std::string version;
  std::uint64_t size = 0;
  std::string md5;
  std::optional<std::string> path;
  friend bool operator==(const InstalledComponent&, const InstalledComponent&) = default;
};

// A component's running byte count of its current transfer, keyed by role.
struct DownloadProgress {
  std::string role;
  std::uint64_t bytes = 0;
};

}  // namespace ks

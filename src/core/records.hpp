#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ks {

// One component of the release feed ("componments" in the feed's own spelling).
struct Component {
  std::string role;
  std::string version;
  std::string url;
  std::string md5;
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

// The whole feed document. Once read, `componments` ends with the installer component.
struct Config {
  std::string version;
  std::vector<FileEntry> files;
  std::vector<Component> componments;
  friend bool operator==(const Config&, const Config&) = default;
};

// The outcome of one component download, and an entry of "componments.json".
// `path` is absent when no file was accepted.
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

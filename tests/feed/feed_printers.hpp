/*
 * gtest PrintTo overloads for the feed records, found by argument lookup in namespace ks, so
 * failed comparisons print readable fields. Records print under their YAML key names, and a digest
 * also prints its kind.
 */
#pragma once

#include <ostream>

#include "core/records.hpp"

// Readable failure messages for the feed records.
namespace ks {

inline void PrintTo(const FileEntry& entry, std::ostream* out) {
  *out << "{url: " << entry.url << ", sha512: " << entry.sha512 << ", size: " << entry.size << "}";
}

inline void PrintTo(const Digest& digest, std::ostream* out) {
  *out << digest.text << (digest.kind == DigestKind::Md5Hex ? " (MD5, hex)" : " (SHA-512, base64)");
}

inline void PrintTo(const Component& c, std::ostream* out) {
  *out << "{role: " << c.role << ", version: " << c.version << ", url: " << c.url << ", md5: ";
  PrintTo(c.digest, out);
  *out << ", size: " << c.size << "}";
}

inline void PrintTo(const ReleaseFeed& feed, std::ostream* out) {
  *out << "{version: " << feed.version << ", files: [";
  // The comma operator prints each entry and a trailing space in one loop statement.
  for (const auto& entry : feed.files) PrintTo(entry, out), *out << " ";
  *out << "], componments: [";
  for (const auto& component : feed.components) PrintTo(component, out), *out << " ";
  *out << "]}";
}

}  // namespace ks

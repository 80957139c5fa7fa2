#pragma once

#include <ostream>

#include "core/records.hpp"

// Readable failure messages for the feed records.
namespace ks {

inline void PrintTo(const FileEntry& entry, std::ostream* out) {
  *out << "{url: " << entry.url << ", sha512: " << entry.sha512 << ", size: " << entry.size << "}";
}

inline void PrintTo(const Component& c, std::ostream* out) {
  *out << "{role: " << c.role << ", version: " << c.version << ", url: " << c.url
       << ", md5: " << c.md5 << ", size: " << c.size << "}";
}

inline void PrintTo(const Config& config, std::ostream* out) {
  *out << "{version: " << config.version << ", files: [";
  for (const auto& entry : config.files) PrintTo(entry, out), *out << " ";
  *out << "], componments: [";
  for (const auto& component : config.componments) PrintTo(component, out), *out << " ";
  *out << "]}";
}

}  // namespace ks

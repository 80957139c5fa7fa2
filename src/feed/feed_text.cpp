/*
 * Reads a YAML feed into a ReleaseFeed through field tables. Each record type lists its keys with
 * a function that reads and assigns one field; read_record walks a mapping against such a table,
 * and read_list walks a sequence. A Place carries the source text and the path to the current
 * value, so each error names where it arose. parse_feed_text loads one document, reads from the
 * root and turns YAML library exceptions into located errors.
 */
#include "feed/internal.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <span>
#include <string>
#include <vector>

namespace ks::feed {
namespace {

// The source text travels with every read, for the written form of null words, and
// the path to the value ("files[0].size") prefixes every error.
struct Place {
  std::string_view source;
  std::string path;

  Place field(std::string_view key) const {
    // At the root the path is the key alone, so the paths grow "files", then "files[0]", then
    // "files[0].size".
    return {source, path.empty() ? std::string(key) : fmt::format("{}.{}", path, key)};
  }
  Place item(std::size_t index) const { return {source, fmt::format("{}[{}]", path, index)}; }
};

Error located(const Place& place, const YAML::Mark& mark, std::string_view message) {
  // The path prefix is left out at the root, where it would be empty.
  return Error(yaml::with_place(
      place.path.empty() ? std::string(message) : fmt::format("{}: {}", place.path, message),
      mark));
}

std::unexpected<Error> wrong_kind(const Place& place, const YAML::Node& node,
                                  std::string_view expected) {
  return fail(
      located(place, node.Mark(),
              fmt::format("invalid type: {}, expected {}", yaml::describe_value(node), expected)));
}

Result<std::string> read_text(const YAML::Node& node, const Place& place) {
  // Scalars of every kind, numbers and booleans included, are taken as text as written; only maps
  // and sequences are refused.
  if (node.IsMap() || node.IsSequence()) return wrong_kind(place, node, "a string");
  return yaml::scalar_text(node, place.source);
}

Result<std::uint64_t> read_size(const YAML::Node& node, const Place& place) {
  auto value = yaml::read_u64(node);
  // read_u64's reason is kept and prefixed with the place and followed by the line and column.
  if (!value) return fail(located(place, node.Mark(), value.error().message()));
  return *value;
}

template <class Record>
struct Field {
  std::string_view key;
  // A plain function pointer, so the field tables below can be static constexpr.
  Status (*read)(Record&, const YAML::Node&, const Place&);
};

// `Member` is a pointer to a data member, fixed at compile time, so one template serves every text
// field of every record.
template <auto Member>
Status assign_text(auto& record, const YAML::Node& node, const Place& place) {
  auto text = read_text(node, place);
  if (!text) return fail(text.error());
  record.*Member = std::move(*text);
  return {};
}

template <auto Member>
Status assign_digest(auto& record, const YAML::Node& node, const Place& place) {
  auto text = read_text(node, place);
  if (!text) return fail(text.error());
  // The digest kind is chosen by the text's length in feed_digest, not by the key's name.
  record.*Member = feed_digest(std::move(*text));
  return {};
}

template <auto Member>
Status assign_size(auto& record, const YAML::Node& node, const Place& place) {
  auto size = read_size(node, place);
  if (!size) return fail(size.error());
  record.*Member = *size;
  return {};
}

// Reads a mapping field by field: keys are compared byte for byte, unknown keys are
// skipped whatever their value, a second occurrence of a key fails at that key, and the
// first field missing in declaration order is reported at the mapping.
template <class Record, std::size_t N>
Result<Record> read_record(const YAML::Node& node, const Place& place, std::string_view name,
                           const std::array<Field<Record>, N>& fields) {
  if (!node.IsMap()) return wrong_kind(place, node, name);
  Record record;
  // One flag per table entry, used both to catch a repeated key and to find missing fields after
  // the walk.
  std::array<bool, N> seen{};
  for (auto entry = node.begin(); entry != node.end(); ++entry) {
    const YAML::Node key_node = entry->first;
    // A map or sequence used as a key cannot match any field name.
    if (key_node.IsMap() || key_node.IsSequence()) {
      return wrong_kind(place, key_node, "field identifier");
    }
    // scalar_text restores null words, so a key written "null" is compared as "null".
    const std::string key = yaml::scalar_text(key_node, place.source);
    for (std::size_t i = 0; i < N; ++i) {
      // A key absent from the table matches nothing, and its value is never read, whatever its
      // kind.
      if (fields[i].key != key) continue;
      if (seen[i]) {
        return fail(located(place, key_node.Mark(), fmt::format("duplicate field `{}`", key)));
      }
      seen[i] = true;
      // The field reader gets the child place, so its errors name "version", "files[0].url" and
      // the like.
      if (auto status = fields[i].read(record, entry->second, place.field(key)); !status) {
        return fail(status.error());
      }
      break;
    }
  }
  // Missing fields are checked only after the whole walk, so a duplicate or a bad value found
  // earlier is reported first; the first missing one in table order wins.
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i]) {
      return fail(located(place, node.Mark(), fmt::format("missing field `{}`", fields[i].key)));
    }
  }
  return record;
}

template <class Record>
using RecordReader = Result<Record> (*)(const YAML::Node&, const Place&);

template <class Record>
Result<std::vector<Record>> read_list(const YAML::Node& node, const Place& place,
                                      RecordReader<Record> read_one) {
  if (!node.IsSequence()) return wrong_kind(place, node, "a sequence");
  std::vector<Record> records;
  records.reserve(node.size());
  for (std::size_t i = 0; i < node.size(); ++i) {
    // Each element's place carries its index, so "files[2]" names the third entry.
    auto record = read_one(node[i], place.item(i));
    if (!record) return fail(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

Result<FileEntry> read_file_entry(const YAML::Node& node, const Place& place) {
  static constexpr std::array<Field<FileEntry>, 3> kFields = {{
      {"url", assign_text<&FileEntry::url>},
      {"sha512", assign_text<&FileEntry::sha512>},
      {"size", assign_size<&FileEntry::size>},
  }};
  // The record name appears in the wrong-kind error, e.g. "invalid type: sequence, expected struct
  // FileEntry".
  return read_record(node, place, "struct FileEntry", kFields);
}

Result<Component> read_component(const YAML::Node& node, const Place& place) {
  // "md5" goes through assign_digest here, while a file entry's "sha512" stays text until
  // finish_feed makes it a digest.
  static constexpr std::array<Field<Component>, 5> kFields = {{
      {"role", assign_text<&Component::role>},
      {"version", assign_text<&Component::version>},
      {"url", assign_text<&Component::url>},
      {"md5", assign_digest<&Component::digest>},
      {"size", assign_size<&Component::size>},
  }};
  return read_record(node, place, "struct Component", kFields);
}

Status assign_files(ReleaseFeed& feed, const YAML::Node& node, const Place& place) {
  auto files = read_list<FileEntry>(node, place, read_file_entry);
  if (!files) return fail(files.error());
  feed.files = std::move(*files);
  return {};
}

Status assign_components(ReleaseFeed& feed, const YAML::Node& node, const Place& place) {
  auto components = read_list<Component>(node, place, read_component);
  if (!components) return fail(components.error());
  feed.components = std::move(*components);
  return {};
}

Result<ReleaseFeed> read_release_feed(const YAML::Node& node, const Place& place) {
  static constexpr std::array<Field<ReleaseFeed>, 3> kFields = {{
      {"version", assign_text<&ReleaseFeed::version>},
      {"files", assign_files},
      {"componments", assign_components},
  }};
  return read_record(node, place, "struct Config", kFields);
}

}  // namespace

Result<ReleaseFeed> parse_feed_text(std::string_view text) {
  // The YAML library skips a byte-order mark without counting it in its positions; drop
  // it here so that positions and the source text agree.
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  const Place root{text, {}};
  auto document = yaml::load_single_document(text);
  if (!document) return fail(document.error());
  // Node conversions during the walk can throw YAML::Exception; it becomes an error with the
  // root's empty path and the library's mark.
  try {
    return read_release_feed(*document, root);
  } catch (const YAML::Exception& error) {
    return fail(located(root, error.mark, error.msg));
  }
}

Digest feed_digest(std::string text) {
  constexpr std::size_t kMd5HexLength = 32;
  // For example, a 32-character hexadecimal text gives Md5Hex, and an 88-character padded base64
  // text gives Sha512Base64.
  const DigestKind kind =
      text.size() == kMd5HexLength ? DigestKind::Md5Hex : DigestKind::Sha512Base64;
  return Digest{kind, std::move(text)};
}

}  // namespace ks::feed

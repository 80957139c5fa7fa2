#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ks::unpack {

// An archive's entry names are read as Windows paths ("/" and "\" both separate). A name
// is accepted only when it holds no NUL, starts with neither a drive or UNC prefix nor a
// separator, and never climbs above where it starts ("." counts 0, ".." counts -1).
bool is_acceptable_entry_name(std::string_view name);

// The accepted name as a path relative to the target folder, "." and ".." resolved by
// name, so that "a/../b" means "b" even when "a" never exists on disk. Empty when the
// name ends where it started. Nothing for a name that the rule rejects.
std::optional<std::filesystem::path> entry_relative_path(std::string_view name);

// Whether the stored name marks a folder entry (it ends with a separator).
bool names_folder(std::string_view name);

}  // namespace ks::unpack

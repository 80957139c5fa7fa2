#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks::feed {

// The folder of a local feed path, read with both "/" and "\" as separators and trailing
// separators ignored: "a/b/latest.yml" gives "a/b", "/latest.yml" gives "/", and a bare
// file name gives the empty folder (the working folder). Nothing for the empty text and
// for a root alone, which have no parent.
std::optional<std::string> parent_folder(std::string_view path);

// Joins a file name to a folder with the platform's separator, never doubling one that
// the folder already ends with; the empty folder gives the name itself.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace ks::feed

#pragma once

#include <filesystem>
#include <string>

#include "core/records.hpp"
#include "runtime/channel.hpp"

namespace ks::download {

// Brings one feed component into `cache_dir`: copied when its address is a local path,
// else downloaded in up to three attempts with a digest check after each, an alternate
// digest from the feed at `alternate_feed_url` when the same wrong digest comes back
// twice, and one last try from the alternate host for addresses holding "dl.". Never
// fails: the record has a `path` only for an accepted file, and carries the digest that
// was expected last. The file is named `cache_name` in `cache_dir` (see cache_file_names).
InstalledComponent download_component(Component component, std::filesystem::path cache_dir,
                                      std::string cache_name, std::string alternate_feed_url,
                                      runtime::Sender<DownloadProgress> progress);

}  // namespace ks::download

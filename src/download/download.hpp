#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "runtime/channel.hpp"

// The download stage as the rest of the program sees it: the names of the components'
// files, the download of one component and the progress of them all. Everything else in download/
// is internal (download/internal.hpp and the header beside each file).
namespace ks::download {

// The name of each component's file in the download folder, in list order: the last path
// segment of an address, the role for a local copy. Parallel downloads must never share
// a file, so a plain name that an earlier component already has becomes "name (2).ext",
// "name (3).ext" and so on, skipping any name another component has; a unique name stays
// as it is. A name that is not a plain file name is left for the download to refuse.
std::vector<std::string> cache_file_names(const std::vector<Component>& components);

// Brings one feed component into `cache_dir`: copied when its address is a local path,
// else downloaded in up to three attempts with a digest check after each, an alternate
// digest from the feed at `alternate_feed_url` when the same wrong digest comes back
// twice, and one last try from the alternate host for addresses holding "dl.". Never
// fails: the record has a `path` only for an accepted file, and carries the digest that
// was expected last. The file is named `cache_name` in `cache_dir` (see cache_file_names).
InstalledComponent download_component(Component component, std::filesystem::path cache_dir,
                                      std::string cache_name, std::string alternate_feed_url,
                                      runtime::Sender<DownloadProgress> progress);

// Receives the percentage of `total_bytes` that the downloads have reached.
using DownloadReport = std::function<void(double percent, std::uint64_t total_bytes)>;

// Reports once per message until every sender is gone. The percentage is the quotient of
// the latest count of each role, summed and capped at `total`, first, then times 100, so
// 29 of 100 gives 28.999999999999996; a total of 0 gives NaN.
void aggregate_progress(runtime::Receiver<DownloadProgress> receiver, std::uint64_t total,
                        const DownloadReport& report);

}  // namespace ks::download

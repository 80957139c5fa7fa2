#pragma once

#include <string>

#include "core/error.hpp"
#include "install/install_request.hpp"
#include "shell/shell.hpp"

namespace ks::install {

inline constexpr const char* kFailedToParseYml = "Failed to parse yml";
inline constexpr const char* kDownloadFailed = "Download failed";

// "https://" + host + "/config/win/{business}/{product}/{brand}/latest.yml".
std::string alternate_feed_url_for(const InstallRequest& request);

// One installation from the feed to the installer child. Emits install_state_changed
// as it goes; the caller reports the outcome.
Status install_app(const InstallRequest& request, const shell::AppHandle& app);

}  // namespace ks::install

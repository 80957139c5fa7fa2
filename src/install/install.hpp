#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

// The install engine as the rest of the program sees it: one request, one run, progress
// told to a sink that the caller provides. Everything else in install/ is internal.
namespace ks::install {

inline constexpr const char* kFailedToParseYml = "Failed to parse yml";
inline constexpr const char* kDownloadFailed = "Download failed";

// The values of one accepted install request; the flow only reads them.
struct InstallRequest {
  std::string business;
  std::string product;
  std::string name;
  std::string app_id;
  std::string brand;
  std::string feed_url;
  std::string install_dir;
  bool create_shortcut = false;
};

// Where a run tells how far it has come. Calls come from the run's own task and from its
// download progress task, possibly after `install_app` has returned, so the sink is
// shared. A sink never fails the run: whatever it cannot deliver, it drops.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;

  // The feed is being read.
  virtual void parsing() = 0;
  // `percent` of `total_bytes` downloaded; NaN when the total is 0.
  virtual void downloading(double percent, std::uint64_t total_bytes) = 0;
  // The component `role` is being installed, at `percent` of the run's "Installing"
  // scale of `total_bytes`; both are absent while the installer itself runs.
  virtual void installing(std::string_view role, std::optional<double> percent,
                          std::optional<std::uint64_t> total_bytes) = 0;
};

// "https://" + host + "/config/win/{business}/{product}/{brand}/latest.yml".
std::string alternate_feed_url_for(const InstallRequest& request);

// One installation from the feed to the installer child, telling `progress` as it goes;
// the caller reports the outcome.
Status install_app(const InstallRequest& request, std::shared_ptr<ProgressSink> progress);

}  // namespace ks::install

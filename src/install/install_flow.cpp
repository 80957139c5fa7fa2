/*
 * Runs one install request end to end. It reads the feed and makes the user's data, component and
 * download-cache folders. It then downloads every component in parallel while a separate task
 * turns their progress messages into downloading() calls. After that it stops running copies of
 * the app, extracts the non-installer components and records them in componments.json, and finally
 * runs the installer. Each step returns at its first failure and later steps do not run; any feed
 * read failure reaches the caller as "Failed to parse yml".
 */
#include "install/install.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <vector>

#include "core/http_address.hpp"
#include "core/records.hpp"
#include "download/download.hpp"
#include "feed/feed.hpp"
#include "install/components.hpp"
#include "install/installer_run.hpp"
#include "net/client_builder.hpp"
#include "runtime/channel.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"
#include "services/user_data.hpp"
#include "settings/settings.hpp"
#include "url/masking.hpp"

namespace ks::install {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kProgressCapacity = 100;
constexpr auto kPauseBeforeDownloads = std::chrono::milliseconds(500);

// Reads the feed over HTTP or from a local file; any failure becomes "Failed to parse yml"
// after the cause has been logged.
Result<ReleaseFeed> read_feed(const InstallRequest& request,
                              const std::string& alternate_feed_url) {
  Result<ReleaseFeed> feed = fail(kFailedToParseYml);
  if (is_http_address(request.feed_url)) {
    auto client = net::build_http_client();
    // A client that cannot be built fails with its own error, not the common parse message.
    if (!client) return fail(client.error());
    feed = feed::fetch_feed(*client, request.feed_url, alternate_feed_url);
  } else {
    log::info(log::kMain, "offline mode, use local yml {}",
              url::without_password(request.feed_url));
    feed = feed::parse_feed_file(request.feed_url);
  }
  if (!feed) {
    log::error(log::kMain, "Failed to parse yml: {}", feed.error().message());
    return fail(kFailedToParseYml);
  }
  return feed;
}

struct Folders {
  fs::path data;
  fs::path components;
  fs::path downloads;
};

Result<Folders> prepare_folders(const InstallRequest& request) {
  auto located = services::get_login_user_appdata(request.name);
  if (!located) return fail(located.error());
  // What ensure_dir returns, not its input, is what later folders are joined onto.
  auto data = services::ensure_dir(*located);
  if (!data) return fail(data.error());
  auto components = services::ensure_dir(*data / request.app_id);
  if (!components) return fail(components.error());
  // Downloads go to "installer-cache" beside the app-id folder, not inside it.
  auto downloads = services::ensure_dir(*data / "installer-cache");
  if (!downloads) return fail(downloads.error());
  return Folders{*data, *components, *downloads};
}

std::uint64_t total_size(const std::vector<Component>& components) {
  return std::accumulate(components.begin(), components.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const Component& c) { return sum + c.size; });
}

// Starts one task per component, all before waiting for any, and collects their records
// in list order. An abnormal end of any task ends the wait at once.
Result<std::vector<InstalledComponent>> download_all(const std::vector<Component>& components,
                                                     const fs::path& download_dir,
                                                     const std::string& alternate_feed_url,
                                                     const runtime::Sender<DownloadProgress>& tx) {
  // Names are chosen for the whole list at once, and names[i] is used for components[i].
  const auto names = download::cache_file_names(components);
  std::vector<runtime::TaskHandle<InstalledComponent>> tasks;
  tasks.reserve(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    // Each task gets its own copies and its own sender, so the channel stays open while any task
    // runs.
    tasks.push_back(runtime::spawn([component = components[i], download_dir, name = names[i],
                                    alternate_feed_url, sender = tx] {
      return download::download_component(component, download_dir, name, alternate_feed_url,
                                          sender);
    }));
  }
  auto records = runtime::join_all(tasks);
  if (!records) {
    log::error(log::kMain, "Failed to download files: {}", records.error().message);
    // Only the message of the abnormal end is passed on.
    return fail(records.error().message);
  }
  return std::move(*records);
}

bool all_downloaded(const std::vector<InstalledComponent>& records) {
  return std::all_of(records.begin(), records.end(),
                     [](const auto& r) { return r.path.has_value(); });
}

}  // namespace

std::string alternate_feed_url_for(const InstallRequest& request) {
  return "https://" + settings::alternate_host() + "/config/win/" + request.business + "/" +
         request.product + "/" + request.brand + "/latest.yml";
}

Status install_app(const InstallRequest& request, std::shared_ptr<ProgressSink> progress) {
  progress->parsing();
  // Local feeds get no alternate address. The empty text goes to the downloads as well.
  const std::string alternate_feed_url =
      is_http_address(request.feed_url) ? alternate_feed_url_for(request) : std::string();

  auto feed = read_feed(request, alternate_feed_url);
  if (!feed) return fail(feed.error());
  log::info(log::kMain, "get config finish, version: {}", feed->version);
  // A feed without components counts as a parse failure.
  if (feed->components.empty()) return fail(kFailedToParseYml);

  runtime::sleep_for(kPauseBeforeDownloads);
  // Reports 0 of 0 before the folders are made and the total size is known.
  progress->downloading(0.0, 0);

  auto folders = prepare_folders(request);
  if (!folders) return fail(folders.error());

  const std::uint64_t total = total_size(feed->components);
  log::debug(log::kMain, "total download size: {}", total);

  // The flow keeps one sender for its whole run, so the progress task ends only once the
  // flow and every download task have let go of theirs.
  auto [progress_tx, progress_rx] = runtime::make_channel<DownloadProgress>(kProgressCapacity);
  // The task holds its own shared pointer to the sink and is never joined, so it may report after
  // install_app returns.
  runtime::spawn([progress, rx = std::move(progress_rx), total]() mutable {
    download::aggregate_progress(std::move(rx), total,
                                 [&progress](double percent, std::uint64_t bytes) {
                                   progress->downloading(percent, bytes);
                                 });
  });

  auto records =
      download_all(feed->components, folders->downloads, alternate_feed_url, progress_tx);
  if (!records) return fail(records.error());
  log::info(log::kMain, "Download finished");
  // Every task ended normally, yet a record without a path still fails the run as a download
  // failure.
  if (!all_downloaded(*records)) return fail(kDownloadFailed);

  // Running copies are stopped only after every download has a file, and before any component is
  // replaced.
  if (auto stopped = terminate_running_apps(request.name); !stopped) return stopped;

  // These refer into *records, which lives until install_app returns.
  const auto unpacked = non_installer_components(*records);
  if (auto extracted = extract_components(unpacked, folders->components, *progress); !extracted) {
    return extracted;
  }
  // A failed write is not returned. Only success is logged, and the install goes on.
  if (write_components_json(folders->data / "componments.json", folders->components, unpacked)) {
    log::info(log::kMain, "write components.json");
  }

  // The installer step carries no percent or total.
  progress->installing("installer", std::nullopt, std::nullopt);
  // The full list, installer record included, goes to the installer step.
  return run_installer_step(*records, request.install_dir, request.create_shortcut);
}

}  // namespace ks::install

#include "download/component_download.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "core/http_address.hpp"
#include "core/path_rules.hpp"
#include "download/download.hpp"
#include "download/internal.hpp"
#include "download/ranged_download.hpp"
#include "feed/feed.hpp"
#include "net/client_builder.hpp"
#include "platform/file.hpp"
#include "runtime/log.hpp"
#include "services/digest.hpp"
#include "settings/settings.hpp"
#include "url/masking.hpp"
#include "url/url.hpp"

namespace ks::download {

namespace {

constexpr std::uint64_t kClientTimeoutSeconds = 90;
constexpr int kAttempts = 3;
// Addresses on the maker's download hosts have a mirror on the alternate host.
constexpr std::string_view kAlternateMarker = "dl.";

class ComponentDownload {
 public:
  ComponentDownload(Component component, std::filesystem::path cache_dir, std::string cache_name,
                    std::string alternate_feed_url, runtime::Sender<DownloadProgress> progress)
      : component_(std::move(component)),
        cache_dir_(std::move(cache_dir)),
        cache_name_(std::move(cache_name)),
        alternate_feed_url_(std::move(alternate_feed_url)),
        progress_(std::move(progress)),
        expected_(component_.digest) {}

  InstalledComponent run() {
    log::info(log::kMain, "start download component {} {}, url: {} md5: {}", component_.role,
              component_.version, url::without_password(component_.url), component_.digest.text);
    if (is_http_address(component_.url)) {
      download_online();
    } else {
      copy_local();
    }
    log::info(log::kMain, "end download component {}", component_.role);
    return InstalledComponent{component_.role, component_.version, component_.size,
                              std::move(expected_.text), std::move(path_)};
  }

 private:
  void copy_local() {
    auto copied = copy_local_component(component_.url, cache_dir_, cache_name_, component_.size);
    if (!copied) {
      log::info(log::kMain, "copy {} error: {}", url::without_password(component_.url),
                copied.error().message());
      return;
    }
    log::info(log::kMain, "copy {} success", url::without_password(component_.url));
    // The page shows the feed's size for a copy; a closed channel only loses the report.
    (void)progress_.send({component_.role, component_.size});
    // An offline installer is run like a downloaded one, so it is checked like one: a
    // record with a digest accepts only a copy that matches it.
    if (!expected_.text.empty()) {
      const std::string computed = component_digest(*copied, expected_.kind);
      if (computed != expected_.text) {
        log::info(log::kMain, "{} md5 not match: {} != {}", component_.role, computed,
                  expected_.text);
        return;
      }
    }
    path_ = copied->string();
  }

  void download_online() {
    auto client = net::build_http_client(kClientTimeoutSeconds);
    if (!client) {
      log::error(log::kMain, "Failed to build request client: {}", client.error().message());
      return;
    }
    try_attempts(*client);
    if (!path_ && component_.url.find(kAlternateMarker) != std::string::npos) {
      try_alternate_host(*client);
    }
  }

  void try_attempts(const net::HttpClient& client) {
    const std::string address = versioned_address(component_.url, component_.version);
    FetchMode mode = FetchMode::Ranged;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      log::debug(log::kMain, "try download {}/3 {}", attempt, component_.role);
      auto file =
          download_file_as(component_.role, {.client = client, .url = address, .mode = mode},
                           cache_dir_, cache_name_, progress_);
      if (!file) {
        log::error(log::kMain, "Failed to download {}/3 {}: {}", attempt,
                   url::without_password(component_.url), file.error().error.message());
        // Ranged parts of a host whose answers differ in version, as nodes behind a load
        // balancer do over the same bytes, could never be put together; one whole-file
        // answer is one version, and the digest decides as for any file.
        if (file.error().file_changed) mode = FetchMode::WholeAnswer;
        continue;
      }
      if (expected_.text.empty()) {
        path_ = std::move(*file);
        return;
      }
      log::debug(log::kMain, "download {} success, calc md5", component_.role);
      const std::string computed = component_digest(*file, expected_.kind);
      if (computed == expected_.text) {
        path_ = std::move(*file);
        return;
      }
      log::info(log::kMain, "{} md5 not match: {} != {}", component_.role, computed,
                expected_.text);
      if (!take_alternate_digest_if_repeated(client, computed)) return;
    }
  }

  // The same wrong digest twice means the feed's digest is stale, not the transfer:
  // the alternate feed may know the right one. False ends the attempts, also when the
  // alternate feed gives no digest.
  bool take_alternate_digest_if_repeated(const net::HttpClient& client,
                                         const std::string& computed) {
    if (previous_wrong_.empty() || previous_wrong_ != computed) {
      previous_wrong_ = computed;
      return true;
    }
    auto alternate = feed::find_alternate_component(client, alternate_feed_url_, component_.role);
    // An empty digest would switch the check off for a file already known to be wrong.
    if (!alternate || alternate->digest.text.empty()) {
      log::error(log::kMain, "get md5 from alternate url error");
      return false;
    }
    log::info(log::kMain, "{} get md5 from alternate url: {}", component_.role,
              alternate->digest.text);
    expected_ = std::move(alternate->digest);
    return true;
  }

  void try_alternate_host(const net::HttpClient& client) {
    auto alternate = alternate_address(component_.url, settings::alternate_host());
    if (!alternate) return;
    if (!alternate->host_replaced) {
      log::error(log::kMain, "Failed to set alternate hostname for URL: {}",
                 url::without_password(component_.url));
    }
    log::info(log::kMain, "try download from alternate url: {}",
              url::without_password(alternate->href));
    auto file = download_file_as(component_.role, {.client = client, .url = alternate->href},
                                 cache_dir_, cache_name_, progress_);
    if (!file) {
      log::error(log::kMain, "Failed to download from {}: {}",
                 url::without_password(alternate->href), file.error().error.message());
      return;
    }
    // Unlike the attempts, an unchecked file from the alternate host is never accepted.
    if (expected_.text.empty()) return;
    const std::string computed = component_digest(*file, expected_.kind);
    if (computed == expected_.text) {
      path_ = std::move(*file);
      return;
    }
    log::info(log::kMain, "{} md5 not match: {} != {}", component_.role, computed, expected_.text);
  }

  Component component_;
  std::filesystem::path cache_dir_;
  std::string cache_name_;
  std::string alternate_feed_url_;
  runtime::Sender<DownloadProgress> progress_;
  // The digest a file must have: the feed's, or the alternate feed's once taken. The
  // record carries the one in force at the end, whether a file was accepted or not.
  Digest expected_;
  // The accepted file; none until one is.
  std::optional<std::string> path_;
  std::string previous_wrong_;
};

// The source's own refusals in words; anything else is the system's text.
std::string copy_error_text(const platform::CopyError& error, std::uint64_t stated_size) {
  if (error.end == platform::CopyError::End::Source) {
    if (error.code == std::errc::file_too_large) {
      return fmt::format("the component file is larger than the {} bytes its feed states",
                         stated_size);
    }
    if (error.code == std::errc::invalid_argument)
      return "the component file is not a regular file";
  }
  return error.code.message();
}

}  // namespace

InstalledComponent download_component(Component component, std::filesystem::path cache_dir,
                                      std::string cache_name, std::string alternate_feed_url,
                                      runtime::Sender<DownloadProgress> progress) {
  ComponentDownload task(std::move(component), std::move(cache_dir), std::move(cache_name),
                         std::move(alternate_feed_url), std::move(progress));
  return task.run();
}

std::string component_digest(const std::filesystem::path& file, DigestKind kind) {
  auto digest = kind == DigestKind::Md5Hex ? services::file_md5(file, false)
                                           : services::file_sha512(file, true);
  return digest ? std::move(*digest) : std::string();
}

std::string versioned_address(const std::string& url, const std::string& version) {
  auto parsed = url::Url::parse(url);
  // The download reports the parser's refusal of an address that does not parse.
  if (!parsed) return url + "?t=" + version;
  parsed->append_query_pair("t", version);
  return parsed->href();
}

std::optional<AlternateAddress> alternate_address(const std::string& url, const std::string& host) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  const bool replaced = parsed->move_to_host(host).has_value();
  return AlternateAddress{parsed->href(), replaced};
}

Result<std::filesystem::path> copy_local_component(const std::string& source,
                                                   const std::filesystem::path& cache_dir,
                                                   const std::string& name,
                                                   std::uint64_t stated_size) {
  if (!is_plain_file_name(name)) {
    return fail(fmt::format("role \"{}\" is not a plain file name", name));
  }
  const std::filesystem::path destination = cache_dir / name;
  // The user named the folder, so a link there is theirs to follow; what is read is held
  // to the size the feed states, and a pipe or device never holds the install task up.
  auto copied =
      platform::copy_regular_file(source, destination, stated_size, platform::AtLink::Follow);
  if (!copied) return fail(copy_error_text(copied.error(), stated_size));
  return destination;
}

}  // namespace ks::download

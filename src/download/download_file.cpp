#include "download/download_file.hpp"

#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "core/path_rules.hpp"
#include "download/download_parts.hpp"
#include "download/file_name.hpp"
#include "download/total_size.hpp"
#include "runtime/log.hpp"
#include "runtime/task.hpp"

namespace ks::download {

namespace {

inline constexpr std::size_t kCountCapacity = 100;

}  // namespace

Result<std::string> download_file(const std::string& key, const std::string& url,
                                  const std::filesystem::path& folder,
                                  const net::HttpClient& client, const net::Headers& extra_headers,
                                  runtime::Sender<DownloadProgress> progress) {
  auto name = file_name_from_url(url);
  if (!name) return fail(kDownloadError);
  return download_file_as(key, url, folder, *name, client, extra_headers, std::move(progress));
}

Result<std::string> download_file_as(const std::string& key, const std::string& url,
                                     const std::filesystem::path& folder, const std::string& name,
                                     const net::HttpClient& client,
                                     const net::Headers& extra_headers,
                                     runtime::Sender<DownloadProgress> progress) {
  // Only a name that stays one entry of the folder is used: an address must not be able to
  // put the file elsewhere, and an empty name would make the folder itself look downloaded.
  if (!is_plain_file_name(name)) return fail(kDownloadError);
  const std::filesystem::path destination = folder / name;
  log::info(log::kDownload, "start download {} to {}", key, destination.string());

  const std::int64_t total = get_total_size(client, url, extra_headers);
  if (total < 0) return fail(kDownloadError);

  auto [count_sender, count_receiver] = runtime::make_channel<std::uint64_t>(kCountCapacity);
  auto transfer =
      runtime::spawn([destination, total = static_cast<std::uint64_t>(total), url, extra_headers,
                      client, counts = std::move(count_sender)]() mutable {
        return download_parts(std::move(destination), total, std::move(url),
                              std::move(extra_headers), std::move(client), std::move(counts));
      });

  std::uint64_t downloaded = 0;
  while (auto count = count_receiver.recv()) {
    downloaded += *count;
    // The parts stop by themselves at their next chunk once this receiver is gone.
    if (auto sent = progress.send({key, downloaded}); !sent) return fail(sent.error());
  }

  auto ended = transfer.join();
  if (!ended) return fail(ended.error().message);
  if (!*ended) return fail(kDownloadError);
  std::error_code ec;
  if (!std::filesystem::exists(destination, ec)) return fail(kDownloadError);
  return destination.string();
}

}  // namespace ks::download

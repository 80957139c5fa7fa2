// Downloads one address into a folder through the installer's download engine, the way a
// component attempt does: the client of the component downloads (90-second time-outs), no
// extra headers, and a progress channel whose receiver drains on a thread of its own.
//
//   bench_download URL FOLDER
//
// Prints the written path, the bytes the progress messages reached and how many messages
// there were; exits 1 when the download failed. Timing and memory are measured from outside
// (run_bench.py runs it under /usr/bin/time -v).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/records.hpp"
#include "download/cache_names.hpp"
#include "download/internal.hpp"
#include "download/ranged_download.hpp"
#include "net/client_builder.hpp"
#include "runtime/channel.hpp"
#include "runtime/log.hpp"

namespace {

inline constexpr std::uint64_t kComponentTimeoutSeconds = 90;
inline constexpr std::size_t kProgressCapacity = 100;

struct ProgressTally {
  std::uint64_t messages = 0;
  std::uint64_t last_bytes = 0;
};

// The aggregator's stand-in: it only keeps the latest count, so the transfer is paced by
// the same bounded channel as in the installer but not by the window events.
std::jthread drain(ks::runtime::Receiver<ks::DownloadProgress> receiver, ProgressTally& tally) {
  return std::jthread([receiver = std::move(receiver), &tally]() mutable {
    while (auto message = receiver.recv()) {
      ++tally.messages;
      tally.last_bytes = message->bytes;
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_download URL FOLDER\n", stderr);
    return 2;
  }
  const std::string url = argv[1];
  const std::filesystem::path folder = argv[2];
  ks::log::set_level(ks::log::Level::Warn);
  ks::log::enable_stdout(true);

  auto client = ks::net::build_http_client(kComponentTimeoutSeconds);
  if (!client) {
    fmt::print(stderr, "cannot build the client: {}\n", client.error().message());
    return 1;
  }

  ProgressTally tally;
  ks::download::FileResult written =
      std::unexpected(ks::download::DownloadFailure{ks::Error("not run")});
  {
    auto [sender, receiver] = ks::runtime::make_channel<ks::DownloadProgress>(kProgressCapacity);
    std::jthread drainer = drain(std::move(receiver), tally);
    written = ks::download::download_file_as(
        "bench", {*client, url, {}}, folder,
        ks::download::file_name_from_url(url).value_or(std::string()), std::move(sender));
  }  // the sender went with the call, so the drainer has ended here

  if (!written) {
    fmt::print(stderr, "download failed: {}\n", written.error().error.message());
    return 1;
  }
  fmt::print("{} bytes={} messages={}\n", *written, tally.last_bytes, tally.messages);
  return 0;
}

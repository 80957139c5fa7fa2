// A small HTTP server for a folder of release files, with byte ranges and optional
// faults, used by the demo and by the system tests to stand in for the maker's servers.

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Command-line settings, filled by parse_options and then owned by FileServer; by default the
// current folder is served on a port the system picks.
struct Options {
  fs::path root = ".";
  int port = 0;
  std::optional<fs::path> port_file;
  bool ignore_range = false;
  int drop_first = 0;                    // requests whose body is cut half-way
  std::optional<std::string> drop_path;  // when set, only answers for this path are cut
  // Keys are matched against the raw request path, so "--status /latest.yml=503" maps
  // "/latest.yml" to 503.
  std::map<std::string, int> statuses;   // path -> forced status
};

void usage() {
  std::cerr << "usage: kestrel_feed_server --root DIR [--port N] [--port-file FILE]\n"
               "                           [--ignore-range] [--drop-first N] [--drop-path /PATH]\n"
               "                           [--status /PATH=CODE]...\n";
}

// Each flag that takes a value uses up the following argument through next, so "--port 8080" moves
// i on by two. An unknown flag or a missing value returns nullopt, which main turns into usage and
// exit code 2.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves the index only when a value exists, so a trailing "--root" gives nullopt and fails the
    // whole parse.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> value;
    if (arg == "--ignore-range") {
      options.ignore_range = true;
    } else if (arg == "--root" && (value = next())) {
      options.root = *value;
    } else if (arg == "--port" && (value = next())) {
      options.port = std::stoi(*value);
    } else if (arg == "--port-file" && (value = next())) {
      options.port_file = *value;
    } else if (arg == "--drop-first" && (value = next())) {
      options.drop_first = std::stoi(*value);
    } else if (arg == "--drop-path" && (value = next())) {
      options.drop_path = *value;
    } else if (arg == "--status" && (value = next()) && value->find('=') != std::string::npos) {
      // Splits at the last '=', so "/a=b=404" gives path "/a=b" and status 404.
      auto eq = value->rfind('=');
      options.statuses[value->substr(0, eq)] = std::stoi(value->substr(eq + 1));
    } else {
      return std::nullopt;
    }
  }
  return options;
}

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// "bytes=a-b" or "bytes=a-"; anything else (suffixes, lists) is served whole.
std::optional<ByteRange> parse_range(const std::string& header, std::uint64_t size) {
  // An empty file has no byte to point at, so any range on it falls back to the whole file.
  if (!header.starts_with("bytes=") || size == 0) return std::nullopt;
  std::string spec = header.substr(6);
  auto dash = spec.find('-');
  // A dash at position 0 is a suffix range such as "bytes=-500", and a comma means several ranges;
  // both fall back to the whole file.
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos)
    return std::nullopt;
  // The end defaults to the final byte, so an open range like "bytes=100-" runs to the end of the
  // file.
  ByteRange range{0, size - 1};
  auto first = spec.substr(0, dash);
  auto last = spec.substr(dash + 1);
  if (std::from_chars(first.data(), first.data() + first.size(), range.first).ec != std::errc{}) {
    return std::nullopt;
  }
  if (!last.empty() &&
      std::from_chars(last.data(), last.data() + last.size(), range.last).ec != std::errc{}) {
    return std::nullopt;
  }
  // Clamps an end past the file: "bytes=900-5000" on a 1000-byte file gives 900..999, while a
  // start of 1200 then fails the next check.
  range.last = std::min(range.last, size - 1);
  if (range.first > range.last) return std::nullopt;
  return range;
}

// Only plain relative paths inside the root are served.
std::optional<fs::path> resolve(const fs::path& root, const std::string& request_path) {
  // relative_path drops the leading "/", so the request joins under root instead of replacing it.
  fs::path relative = fs::path(request_path).relative_path();
  for (const auto& part : relative) {
    // Rejects any "." or ".." part, so "/../x" cannot climb out of root.
    if (part == ".." || part == ".") return std::nullopt;
  }
  fs::path full = root / relative;
  if (!fs::is_regular_file(full)) return std::nullopt;
  return full;
}

class FileServer {
 public:
  explicit FileServer(Options options) : options_(std::move(options)) {}

  // A forced status wins even when the file exists, and the forced path need not exist at all.
  void handle(const httplib::Request& req, httplib::Response& res) {
    log_request(req);
    if (auto forced = options_.statuses.find(req.path); forced != options_.statuses.end()) {
      res.status = forced->second;
      res.set_content("forced status\n", "text/plain");
      return;
    }
    auto file = resolve(options_.root, req.path);
    if (!file) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    serve(*file, req, res);
  }

 private:
  void log_request(const httplib::Request& req) {
    // Handlers can run on several library threads at once, so the mutex keeps log lines whole.
    std::lock_guard lock(log_mutex_);
    std::cout << req.method << " " << req.path << " range=" << req.get_header_value("Range")
              << std::endl;
  }

  // The library itself answers Range requests for a content provider of known length
  // (206 and Content-Range); the provider only has to serve the bytes asked for.
  void serve(const fs::path& file, const httplib::Request& req, httplib::Response& res) {
    const std::uint64_t size = fs::file_size(file);
    std::optional<ByteRange> range;
    if (!options_.ignore_range) range = parse_range(req.get_header_value("Range"), size);
    const std::uint64_t first = range ? range->first : 0;
    // For example, "bytes=100-199" gives first 100 and length 100.
    const std::uint64_t length = range ? range->last - range->first + 1 : size;
    // A dropped response stops half-way through its body, as a broken connection would.
    const bool drop = length > 1024 && (!options_.drop_path || *options_.drop_path == req.path) &&
                      dropped_.fetch_add(1) < options_.drop_first;
    // end is an absolute offset: a dropped 4000-byte range starting at 100 stops at 100 + 2000 =
    // 2100. Because && short-circuits, only large answers on the chosen path count toward
    // drop_first.
    const std::uint64_t end = first + (drop ? length / 2 : length);
    res.set_header("Accept-Ranges", options_.ignore_range ? "none" : "bytes");
    // The stream is shared with the provider lambda, which runs after serve returns.
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    // Giving the full size lets the library compute Content-Range and call the provider with
    // offsets inside the requested range.
    res.set_content_provider(
        size, content_type(file),
        [stream, end](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
          // Returning false ends the body early; this is how a dropped answer is cut short.
          if (offset >= end) return false;
          // Reads at most 64 KiB per call and never past end.
          std::vector<char> buffer(std::min<std::size_t>({want, 64 * 1024, end - offset}));
          stream->seekg(static_cast<std::streamoff>(offset));
          stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          return sink.write(buffer.data(), static_cast<std::size_t>(stream->gcount()));
        });
  }

  static std::string content_type(const fs::path& file) {
    return file.extension() == ".yml" ? "text/yaml; charset=utf-8" : "application/octet-stream";
  }

  Options options_;
  std::mutex log_mutex_;
  // Counts eligible answers across threads; the first drop_first of them are cut.
  std::atomic<int> dropped_{0};
};

}  // namespace

int main(int argc, char** argv) {
  // Keeps a write to a client that already hung up from ending the process.
  signal(SIGPIPE, SIG_IGN);
  auto options = parse_options(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  httplib::Server server;
  FileServer files(*options);
  if (options->ignore_range) {
    // A server that ignores Range must answer with the whole file; the library would
    // otherwise cut the answer to the range on its own.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      // With no parsed ranges the library treats the request as unranged and sends the whole body.
      const_cast<httplib::Request&>(req).ranges.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  server.Get(".*",
             [&](const httplib::Request& req, httplib::Response& res) { files.handle(req, res); });
  int port = options->port;
  if (port == 0) {
    // bind_to_any_port returns the port the system chose, or a value of zero or less on failure.
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Written only after binding, so a test waiting for this file can connect at once.
  if (options->port_file) std::ofstream(*options->port_file) << port << "\n";
  std::cout << "listening on http://127.0.0.1:" << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}

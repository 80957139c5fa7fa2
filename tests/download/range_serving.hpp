#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/http_client.hpp"

namespace ks::download {

// The byte range a well-behaved server would serve for `range` of a file of `size`:
// the last position is clamped to the file, an open end runs to the file's end.
struct ServedRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

inline std::optional<ServedRange> served_range(const std::string& range, std::uint64_t size) {
  const std::string prefix = "bytes=";
  if (range.rfind(prefix, 0) != 0 || size == 0) return std::nullopt;
  const auto dash = range.find('-', prefix.size());
  if (dash == std::string::npos) return std::nullopt;
  ServedRange out{0, size - 1};
  const char* begin = range.data() + prefix.size();
  if (std::from_chars(begin, range.data() + dash, out.first).ec != std::errc{}) return std::nullopt;
  if (dash + 1 < range.size()) {
    std::uint64_t last = 0;
    if (std::from_chars(range.data() + dash + 1, range.data() + range.size(), last).ec !=
        std::errc{}) {
      return std::nullopt;
    }
    out.last = std::min(last, size - 1);
  }
  if (out.first > out.last) return std::nullopt;
  return out;
}

// Serves `data[first..first+length)` with the given status; the connection is dropped
// after `cut_after` body bytes when that is set, and a `stall` keeps it silent there
// instead, until the server stops.
struct BodyPlan {
  std::optional<std::size_t> cut_after;
  bool stall = false;
};

inline void send_bytes(httplib::Response& res, const std::string& data, std::uint64_t first,
                       std::uint64_t length, BodyPlan plan = {},
                       const std::atomic<bool>* stopping = nullptr) {
  auto body = std::make_shared<std::string>(data.substr(first, length));
  res.set_content_provider(
      body->size(), "application/octet-stream",
      [body, plan, stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::size_t end = offset + length;
        if (plan.cut_after) end = std::min(end, *plan.cut_after);
        if (offset < end) sink.write(body->data() + offset, end - offset);
        if (!plan.cut_after || offset + length <= *plan.cut_after) return true;
        while (plan.stall && stopping != nullptr && !*stopping) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
      });
}

// A server that honours Range: 206 with Content-Range, 200 with the whole file when no
// range was asked, 416 when the range cannot be served.
inline void serve_ranged(const httplib::Request& req, httplib::Response& res,
                         const std::string& data, BodyPlan plan = {},
                         const std::atomic<bool>* stopping = nullptr) {
  const std::string range = req.get_header_value("Range");
  if (range.empty()) {
    res.status = 200;
    send_bytes(res, data, 0, data.size(), plan, stopping);
    return;
  }
  const auto served = served_range(range, data.size());
  if (!served) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(data.size()));
    return;
  }
  res.status = 206;
  res.set_header("Content-Range", "bytes " + std::to_string(served->first) + "-" +
                                      std::to_string(served->last) + "/" +
                                      std::to_string(data.size()));
  send_bytes(res, data, served->first, served->last - served->first + 1, plan, stopping);
}

// A server that ignores Range and always answers with the whole file.
inline void serve_whole(httplib::Response& res, const std::string& data) {
  res.status = 200;
  send_bytes(res, data, 0, data.size());
}

// One version of a file on a server: its bytes and the validators it is served with.
struct ServedVersion {
  std::string data;
  net::Headers validators;
};

// Answers with `version` the way a server that keeps validators does. A server that
// honours If-Range sends the whole file when the tag asked for is not the current one.
inline void serve_version(const httplib::Request& req, httplib::Response& res,
                          const ServedVersion& version, bool honours_if_range, BodyPlan plan = {}) {
  std::string etag;
  for (const auto& [name, value] : version.validators) {
    res.set_header(name, value);
    if (name == "ETag") etag = value;
  }
  const std::string if_range = req.get_header_value("If-Range");
  if (honours_if_range && !if_range.empty() && if_range != etag) {
    return serve_whole(res, version.data);
  }
  serve_ranged(req, res, version.data, plan);
}

// The first value of a request header as the server saw it; empty when it was not sent.
inline std::string header_sent(const httplib::Headers& headers, const std::string& name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

// Bytes that differ at every position, so that any misplaced byte shows.
inline std::string patterned_bytes(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (auto& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

}  // namespace ks::download

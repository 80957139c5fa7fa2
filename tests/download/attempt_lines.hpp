#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

// The lines a component download writes to the main log, each written here once as the
// product words it, so that a test compares a whole log by naming its lines and a
// reworded line is mended in one place. An address is given as the log shows it, with
// a login's password masked.
namespace ks::download::lines {

// The transfer error of an attempt that got no usable answer.
inline constexpr std::string_view kDownloadError = "download error";

inline std::string start(std::string_view role, std::string_view version, std::string_view url,
                         std::string_view digest) {
  return fmt::format("start download component {} {}, url: {} md5: {}", role, version, url, digest);
}

inline std::string end(std::string_view role) {
  return fmt::format("end download component {}", role);
}

// `attempt` of the three attempts at the feed's address.
inline std::string attempt(int attempt, std::string_view role) {
  return fmt::format("try download {}/3 {}", attempt, role);
}

inline std::string attempt_failed(int attempt, std::string_view url,
                                  std::string_view error = kDownloadError) {
  return fmt::format("Failed to download {}/3 {}: {}", attempt, url, error);
}

// A file arrived and is checked against a known digest.
inline std::string downloaded(std::string_view role) {
  return fmt::format("download {} success, calc md5", role);
}

inline std::string digest_mismatch(std::string_view role, std::string_view computed,
                                   std::string_view expected) {
  return fmt::format("{} md5 not match: {} != {}", role, computed, expected);
}

// The alternate feed gave the component's digest after the same mismatch twice.
inline std::string alternate_digest(std::string_view role, std::string_view digest) {
  return fmt::format("{} get md5 from alternate url: {}", role, digest);
}

// The alternate feed gave no digest, which ends the attempts.
inline std::string no_alternate_digest() {
  return "get md5 from alternate url error";
}

inline std::string alternate_host(std::string_view url) {
  return fmt::format("try download from alternate url: {}", url);
}

inline std::string alternate_host_failed(std::string_view url,
                                         std::string_view error = kDownloadError) {
  return fmt::format("Failed to download from {}: {}", url, error);
}

inline std::string client_failed(std::string_view error) {
  return fmt::format("Failed to build request client: {}", error);
}

inline std::string copied(std::string_view source) {
  return fmt::format("copy {} success", source);
}

inline std::string copy_failed(std::string_view source, std::string_view error) {
  return fmt::format("copy {} error: {}", source, error);
}

}  // namespace ks::download::lines

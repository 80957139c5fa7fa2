#include "services/machine_id.hpp"

#include <openssl/rand.h>

#include <array>
#include <random>
#include <string_view>

#include "platform/file.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8.hpp"
#include "runtime/log.hpp"
#include "services/internal.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdFile = "_LOCAL_GUID";

// The whole file, when it is a regular file of at most kMaxStoredIdBytes that can be read
// and is well-formed UTF-8. A pipe or device put at the path must never stall `init`.
std::optional<std::string> read_text(const fs::path& file) {
  auto text = platform::read_small_regular_file(file, kMaxStoredIdBytes, platform::AtLink::Refuse);
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::array<unsigned char, 16> random_16_bytes() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // OpenSSL's generator failed to seed; the system's device still gives an id.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device() & 0xFF);
  }
  return bytes;
}

}  // namespace

std::string new_uuid_v4() {
  auto bytes = random_16_bytes();
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string get_machine_id_in(const std::optional<fs::path>& local_app_data) {
  const std::string fresh = new_uuid_v4();
  if (!local_app_data) return fresh;
  const fs::path file = *local_app_data / kIdFile;
  std::error_code ec;
  // A link counts as something there even when it leads nowhere.
  if (fs::exists(fs::symlink_status(file, ec))) {
    log::info(log::kUtil, "read machine id from  {}", file.string());
    if (auto stored = read_text(file); stored && !stored->empty()) return *stored;
  }
  log::info(log::kUtil, "write machine id {} to {}", fresh, file.string());
  // A fresh account has no local data folder yet; without it every start makes a new id.
  // A folder that cannot be made shows as the write's own error below.
  fs::create_directories(*local_app_data, ec);
  if (auto written = platform::write_file(file, fresh); !written) {
    log::warn(log::kUtil, "Failed to write machine ID to file: {}", written.error().message());
  }
  return fresh;
}

std::string get_machine_id() {
  return get_machine_id_in(platform::known_folders().local_app_data);
}

}  // namespace ks::services

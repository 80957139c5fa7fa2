#include "install/components.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <system_error>

#include "core/path_rules.hpp"
#include "platform/file.hpp"
#include "runtime/log.hpp"
#include "shell/events.hpp"
#include "unpack/unpack.hpp"

namespace ks::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallerRole = "installer";
constexpr std::string_view kNodeModulesRole = "node_modules";
constexpr std::string_view kAsarStaging = "node_modules.asar_tmp";
constexpr std::string_view kAsar = "node_modules.asar";
constexpr double kUnpackWeight = 90.0;

bool exists_without_following(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A role names one folder directly inside the component folder; anything else could
// make the removal below reach outside it.
Status check_role(const std::string& role) {
  if (is_plain_file_name(role)) return {};
  return fail(fmt::format("invalid component role: {}", role));
}

Status remove_old_component(const fs::path& component_dir, const std::string& role) {
  fs::path old = component_dir / role;
  if (!exists_without_following(old)) return {};
  log::debug(log::kMain, "removing old component dir: {}", role);
  std::error_code ec;
  fs::remove_all(old, ec);
  if (ec) return fail(platform::file_error(ec, old));
  return {};
}

Status put_asar_in_place(const fs::path& component_dir) {
  fs::path staged = component_dir / kAsarStaging;
  if (!exists_without_following(staged)) return {};
  log::debug(log::kMain, "rename node_modules.asar_tmp to node_modules.asar");
  std::error_code ec;
  fs::rename(staged, component_dir / kAsar, ec);
  if (ec) return fail(platform::file_error(ec, staged));
  return {};
}

void remove_archive(const fs::path& archive) {
  std::error_code ec;
  if (fs::remove(archive, ec) && !ec) log::debug(log::kMain, "Removed zip file");
}

Status extract_one(const InstalledComponent& component, const fs::path& component_dir,
                   const unpack::ExtractProgress& progress) {
  if (auto checked = check_role(component.role); !checked) return checked;
  if (auto removed = remove_old_component(component_dir, component.role); !removed) {
    return removed;
  }
  const std::string archive = component.path.value_or("");
  log::info(log::kMain, "Extracting file: {} to {}", archive, component_dir.string());
  if (auto unpacked = unpack::unpack_archive(archive, component_dir, progress); !unpacked) {
    log::info(log::kMain, "Failed to extract file: {}", unpacked.error().message());
    return unpacked;
  }
  progress.done += component.size;
  log::debug(log::kMain, "Extracted file");
  remove_archive(archive);
  if (component.role == kNodeModulesRole) return put_asar_in_place(component_dir);
  return {};
}

// The share already unpacked; nothing is unpacked yet of a run whose sizes are all 0.
double share(std::uint64_t done, std::uint64_t grand, double weight) {
  if (grand == 0) return 0.0;
  return static_cast<double>(done) / static_cast<double>(grand) * weight;
}

nlohmann::ordered_json record_json(const InstalledComponent& component) {
  nlohmann::ordered_json json;
  json["role"] = component.role;
  json["version"] = component.version;
  json["size"] = component.size;
  json["md5"] = component.md5;
  json["path"] =
      component.path ? nlohmann::ordered_json(*component.path) : nlohmann::ordered_json(nullptr);
  return json;
}

fs::path unpacked_location(const fs::path& component_dir, const std::string& role) {
  fs::path location = component_dir / role;
  if (role == kNodeModulesRole && !exists_without_following(location)) {
    return component_dir / kAsar;
  }
  return location;
}

Status write_whole_file(const fs::path& file, std::string_view bytes) {
  auto opened = platform::File::create(file);
  if (!opened) return fail(platform::file_error(opened.error(), file));
  if (auto written = opened->write_all(bytes); !written) {
    return fail(platform::file_error(written.error(), file));
  }
  if (auto closed = opened->close(); !closed) {
    return fail(platform::file_error(closed.error(), file));
  }
  return {};
}

}  // namespace

ComponentRefs non_installer_components(const std::vector<InstalledComponent>& results) {
  ComponentRefs picked;
  for (const auto& result : results) {
    if (result.role != kInstallerRole) picked.emplace_back(result);
  }
  return picked;
}

Status extract_components(const ComponentRefs& components, const fs::path& component_dir,
                          const shell::AppHandle& app) {
  std::uint64_t grand =
      std::accumulate(components.begin(), components.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const InstalledComponent& c) { return sum + c.size; });
  std::uint64_t done = 0;
  double weight = kUnpackWeight;
  for (const InstalledComponent& component : components) {
    if (app) {
      shell::emit_install_state(*app, shell::InstallState::Installing, component.role,
                                share(done, grand, weight), grand);
    }
    unpack::ExtractProgress progress{done, component, grand, weight, app};
    if (auto extracted = extract_one(component, component_dir, progress); !extracted) {
      return extracted;
    }
  }
  return {};
}

Status write_components_json(const fs::path& file, const fs::path& component_dir,
                             const ComponentRefs& components) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const InstalledComponent& component : components) {
    InstalledComponent stored{component.role, component.version, component.size, component.md5,
                              unpacked_location(component_dir, component.role).string()};
    document[component.role] = record_json(stored);
  }
  std::string bytes;
  try {
    bytes = document.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return write_whole_file(file, bytes);
}

}  // namespace ks::install

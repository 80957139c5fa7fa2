/*
 * Extracts the downloaded component archives one after another into a shared component folder,
 * then records where each one lies. For each component, the role is checked as a plain file name
 * and the old folder of that role is removed. Next, the archive is unpacked with its progress
 * mapped through InstallingScale and then deleted. For node_modules, a staged asar file is renamed
 * into place. write_components_json inspects the disk to choose each path, so it belongs after
 * extraction.
 */
#include "install/components.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <system_error>

#include "core/path_rules.hpp"
#include "platform/file.hpp"
#include "runtime/log.hpp"
#include "unpack/unpack.hpp"

namespace ks::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNodeModulesRole = "node_modules";
constexpr std::string_view kAsarStaging = "node_modules.asar_tmp";
constexpr std::string_view kAsar = "node_modules.asar";
// Extraction fills 0 to 90 percent of the "Installing" scale.
constexpr double kUnpackWeight = 90.0;

bool exists_without_following(const fs::path& path) {
  std::error_code ec;
  // symlink_status reports a dangling link as present, so a stale link bearing the role's name is
  // still removed. An error reads as absent.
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
  // remove_all does not follow links, so a link at this name is removed itself and its target is
  // left alone.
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
  // A failed delete is neither logged nor returned, and the extraction still counts as done.
  if (fs::remove(archive, ec) && !ec) log::debug(log::kMain, "Removed zip file");
}

Status extract_one(const InstalledComponent& component, const fs::path& component_dir,
                   const unpack::ArchiveProgress& progress) {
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
  log::debug(log::kMain, "Extracted file");
  remove_archive(archive);
  // Only node_modules has a staged asar to move, and only after its archive is unpacked.
  if (component.role == kNodeModulesRole) return put_asar_in_place(component_dir);
  return {};
}

nlohmann::ordered_json record_json(const InstalledComponent& component) {
  nlohmann::ordered_json json;
  json["role"] = component.role;
  json["version"] = component.version;
  json["size"] = component.size;
  json["md5"] = component.md5;
  // A missing path is written as JSON null rather than left out, so every record has the same five
  // keys in this order.
  json["path"] =
      component.path ? nlohmann::ordered_json(*component.path) : nlohmann::ordered_json(nullptr);
  return json;
}

fs::path unpacked_location(const fs::path& component_dir, const std::string& role) {
  fs::path location = component_dir / role;
  // When unpacking left no node_modules folder, the component is taken to be the packed asar file.
  if (role == kNodeModulesRole && !exists_without_following(location)) {
    return component_dir / kAsar;
  }
  return location;
}

}  // namespace

// The two forms round differently and the page has always seen both: keep each as it is.
double InstallingScale::unpacked() const {
  // Divides before weighting. With done 50, grand 200 and weight 90, this gives 50 / 200 × 90 =
  // 22.5.
  if (grand_ == 0) return 0.0;
  return static_cast<double>(done_) / static_cast<double>(grand_) * weight_;
}

// There is no zero check, so a grand of 0 gives a non-finite value. With done 50, grand 200 and
// size 100 half written: 90 × (50 + 50) / 200 = 45.
double InstallingScale::within(std::uint64_t size, double written_share) const {
  return weight_ * (static_cast<double>(done_) + static_cast<double>(size) * written_share) /
         static_cast<double>(grand_);
}

ComponentRefs non_installer_components(const std::vector<InstalledComponent>& results) {
  ComponentRefs picked;
  for (const auto& result : results) {
    // The picked entries refer into `results`, which must outlive the returned list.
    if (result.role != kInstallerRole) picked.emplace_back(result);
  }
  return picked;
}

Status extract_components(const ComponentRefs& components, const fs::path& component_dir,
                          ProgressSink& progress) {
  // The grand total sums only the components passed in.
  InstallingScale scale(
      std::accumulate(components.begin(), components.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const InstalledComponent& c) { return sum + c.size; }),
      kUnpackWeight);
  for (const InstalledComponent& component : components) {
    // Each component first reports the share done before it, and its callback then moves within
    // its own span.
    progress.installing(component.role, scale.unpacked(), scale.grand());
    // The callback captures scale and component by reference, so it is valid only during
    // extract_one.
    const unpack::ArchiveProgress report = [&](double written_share) {
      progress.installing(component.role, scale.within(component.size, written_share),
                          scale.grand());
    };
    if (auto extracted = extract_one(component, component_dir, report); !extracted) {
      return extracted;
    }
    // A component is counted only after it extracts. A failure returns at once, leaving earlier
    // components unpacked and later ones untouched.
    scale.add_unpacked(component.size);
  }
  return {};
}

Status write_components_json(const fs::path& file, const fs::path& component_dir,
                             const ComponentRefs& components) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const InstalledComponent& component : components) {
    // Every field is copied except path, which becomes where the component lies now.
    InstalledComponent stored{component.role, component.version, component.size, component.md5,
                              unpacked_location(component_dir, component.role).string()};
    // Records are keyed by role, so a later component with a repeated role overwrites the earlier
    // record.
    document[component.role] = record_json(stored);
  }
  std::string bytes;
  try {
    // dump throws on strings that are not valid UTF-8, and that becomes a failed status.
    bytes = document.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (auto written = platform::write_file(file, bytes); !written) {
    return fail(platform::file_error(written.error(), file));
  }
  return {};
}

}  // namespace ks::install

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "install/install.hpp"

// Internal to install/: the flow's extraction step, reachable for its tests.
namespace ks::install {

// Records of downloaded components, borrowed from the flow's list of results.
using ComponentRefs = std::vector<std::reference_wrapper<const InstalledComponent>>;

// The results whose role is not "installer", in their order.
ComponentRefs non_installer_components(const std::vector<InstalledComponent>& results);

// The "Installing" scale of one extraction: the components' sizes laid end to end over 0 to
// `weight` percent. The one place that turns unpacked bytes into that percentage.
class InstallingScale {
 public:
  InstallingScale(std::uint64_t grand, double weight) : grand_(grand), weight_(weight) {}

  // The share of the components already unpacked; 0 while nothing is, and for a run whose
  // sizes are all 0.
  double unpacked() const;
  // Where a component of `size` stands with `written_share` of its archive written. A
  // run whose sizes are all 0 has no finite place: the page receives null.
  double within(std::uint64_t size, double written_share) const;
  // Counts a component as unpacked.
  void add_unpacked(std::uint64_t size) { done_ += size; }

  std::uint64_t grand() const { return grand_; }

 private:
  std::uint64_t done_ = 0;
  std::uint64_t grand_;
  double weight_;
};

// Unpacks each component's archive into `component_dir` itself, not into a folder of its
// role, after removing the earlier `component_dir`/<role>; deletes the archive and reports
// "Installing" progress on a scale of 0 to 90 weighted by the components' sizes. Every record must
// have a `path`.
Status extract_components(const ComponentRefs& components,
                          const std::filesystem::path& component_dir, ProgressSink& progress);

// Writes "componments.json": one compact object from role to record, each `path` naming
// where that component now lies under `component_dir`.
Status write_components_json(const std::filesystem::path& file,
                             const std::filesystem::path& component_dir,
                             const ComponentRefs& components);

}  // namespace ks::install

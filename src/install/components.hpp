#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"
#include "shell/shell.hpp"

namespace ks::install {

// Records of downloaded components, borrowed from the flow's list of results.
using ComponentRefs = std::vector<std::reference_wrapper<const InstalledComponent>>;

// The results whose role is not "installer", in their order.
ComponentRefs non_installer_components(const std::vector<InstalledComponent>& results);

// Unpacks each component's archive into `component_dir` itself, not into a folder of its
// role, after removing the earlier `component_dir`/<role>; deletes the archive and reports
// "Installing" progress on a scale of 0 to 90 weighted by the components' sizes. Every record must
// have a `path`.
Status extract_components(const ComponentRefs& components,
                          const std::filesystem::path& component_dir, const shell::AppHandle& app);

// Writes "componments.json": one compact object from role to record, each `path` naming
// where that component now lies under `component_dir`.
Status write_components_json(const std::filesystem::path& file,
                             const std::filesystem::path& component_dir,
                             const ComponentRefs& components);

}  // namespace ks::install

/*
 * Checks that a Config names an installer package and appends a component built from its first
 * file entry. append_installer_component calls front() without a check, so
 * require_installer_package must succeed first.
 */
#include "feed/installer_component.hpp"

namespace ks::feed {

Status require_installer_package(const Config& config) {
  if (config.files.empty()) return fail("the feed names no installer package: \"files\" is empty");
  return {};
}

void append_installer_component(Config& config) {
  const FileEntry& package = config.files.front();
  config.componments.push_back(Component{
      .role = kInstallerRole,
      .version = config.version,
      .url = package.url,
      .md5 = package.sha512,
      .size = package.size,
  });
}

}  // namespace ks::feed

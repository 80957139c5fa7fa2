#pragma once

#include <string>

namespace ks::install {

// The values of one accepted install request; the flow only reads them.
struct InstallRequest {
  std::string business;
  std::string product;
  std::string name;
  std::string app_id;
  std::string brand;
  std::string feed_url;
  std::string install_dir;
  bool create_shortcut = false;
};

}  // namespace ks::install

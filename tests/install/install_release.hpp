#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "install/install.hpp"
#include "install_test_support.hpp"
#include "services/digest.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"

namespace ks::install::testing_support {

// A release folder served over loopback with byte ranges, as `folder` of the host (which
// begins and ends with "/"), over HTTPS when a certificate is given. It records the path
// of every request before it answers.
class ReleaseServer {
 public:
  explicit ReleaseServer(const fs::path& root, std::string folder = "/",
                         const ks::testing::LoopbackCertificate* tls = nullptr)
      : folder_(std::move(folder)),
        scheme_(tls ? "https" : "http"),
        server_(
            [&](httplib::Server& routes) {
              routes.set_pre_routing_handler([this](const httplib::Request& req, auto&) {
                std::lock_guard lock(mutex_);
                paths_.push_back(req.path);
                return httplib::Server::HandlerResponse::Unhandled;
              });
              routes.set_mount_point(folder_, root.string());
            },
            tls ? std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->key.c_str())
                : nullptr) {}
  std::string url(const std::string& path) const { return server_.url(folder_ + path, scheme_); }
  std::string authority() const { return server_.authority(); }
  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  const std::string folder_;
  const std::string scheme_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  // Last, so that it stops before the records above go.
  ks::testing::LoopbackServer server_;
};

// The installer writes what it was given into the data folder (the parent of its download
// folder), so the test can check the arguments and the environment of the child.
constexpr const char* kInstallerScript = R"(#!/bin/sh
out="$(dirname "$0")/../installer-record.txt"
{ for a in "$@"; do echo "arg:$a"; done; echo "dir:${SLIENT_INSTALLER_DEFINED_DIR-unset}"; } > "$out"
exit ${EXIT_CODE:-0}
)";

// A release to install: its folder, the feed that names it, the folders of the run.
class InstallRelease : public ::testing::Test {
 protected:
  fs::path release() const { return dir_.path() / "release"; }
  fs::path roaming() const { return dir_.path() / "roaming"; }
  fs::path data_folder() const { return roaming() / "Demo Product"; }

  // Builds a release with a 7z component, a zip "node_modules" component and an installer.
  // Online feeds name files relative to themselves; an offline feed may name any absolute
  // address, of which only the file name counts.
  void make_release(int installer_exit = 0, const std::string& prefix = "") {
    write_file(dir_.path() / "stage-core/core/readme.txt", "core files\n");
    write_file(dir_.path() / "stage-core/core/bin/tool.txt", std::string(5000, 'c'));
    ASSERT_EQ(run_tool(dir_.path() / "stage-core",
                       {"7z", "a", "-t7z", (release() / "core.7z").string(), "core"}),
              0);
    write_file(dir_.path() / "stage-nm/node_modules.asar_tmp", "packed modules");
    ASSERT_EQ(run_tool(dir_.path() / "stage-nm",
                       {"zip", "-q", (release() / "nm.zip").string(), "node_modules.asar_tmp"}),
              0);
    total_size_ =
        std::to_string(fs::file_size(release() / "core.7z") + fs::file_size(release() / "nm.zip"));
    std::string script = kInstallerScript;
    script.replace(script.find("${EXIT_CODE:-0}"), 15, std::to_string(installer_exit));
    write_file(release() / "setup.sh", script);
    auto md5 = [&](const char* name) { return *services::file_md5(release() / name, false); };
    auto size = [&](const char* name) { return std::to_string(fs::file_size(release() / name)); };
    total_size_ = std::to_string(std::stoull(total_size_) + fs::file_size(release() / "setup.sh"));
    write_file(release() / "latest.yml",
               "version: 3.0.1\n"
               "files:\n"
               "  - url: " +
                   prefix +
                   "setup.sh\n"
                   "    sha512: " +
                   *services::file_sha512(release() / "setup.sh", true) +
                   "\n"
                   "    size: " +
                   size("setup.sh") +
                   "\n"
                   "componments:\n"
                   "  - {role: core, version: 3.0.1, url: " +
                   prefix + "core.7z, md5: " + md5("core.7z") + ", size: " + size("core.7z") +
                   "}\n"
                   "  - {role: node_modules, version: 3.0.1, url: " +
                   prefix + "nm.zip, md5: " + md5("nm.zip") + ", size: " + size("nm.zip") + "}\n");
  }

  InstallRequest request(std::string feed_url) const {
    return {"music",
            "lumora",
            "Demo Product",
            "com.demo.product",
            "corvane",
            std::move(feed_url),
            (dir_.path() / "programs" / "Demo Product").string(),
            true};
  }

  TempDir dir_;
  std::string total_size_ = "0";
  ks::testing::ScopedEnv appdata_{"APPDATA", roaming().string()};
  ks::testing::ScopedEnv alternate_{"KESTREL_ALTERNATE_HOST", "127.0.0.1:9"};
};

}  // namespace ks::install::testing_support

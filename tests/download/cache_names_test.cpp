#include "download/download.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks::download {
namespace {

Component online(const std::string& path) {
  return {"role", "1", "http://h.example/" + path, {}, 0};
}
Component local(const std::string& role) {
  return {role, "1", "/release/" + role, {}, 0};
}

TEST(CacheFileNames, OnlyAClashingNameBecomesDistinct) {
  struct Case {
    const char* name;
    std::vector<Component> components;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"unique names stay plain",
       {online("x64/core.7z"), online("media.7z?t=1"), local("installer")},
       {"core.7z", "media.7z", "installer"}},
      {"same name under two folders",
       {online("x64/pack.7z"), online("arm64/pack.7z")},
       {"pack.7z", "pack (2).7z"}},
      {"three times, the counter counts on",
       {online("a/pack.7z"), online("b/pack.7z"), online("c/pack.7z")},
       {"pack.7z", "pack (2).7z", "pack (3).7z"}},
      {"a numbered name that another component has is skipped",
       {online("a/pack.7z"), online("b/pack.7z"), local("pack (2).7z")},
       {"pack.7z", "pack (3).7z", "pack (2).7z"}},
      {"a local copy's role against an address",
       {local("core"), online("x/core")},
       {"core", "core (2)"}},
      {"percent-escapes count as written",
       {online("a/my%20pack.7z"), online("b/my pack.7z")},
       {"my%20pack.7z", "my%20pack (2).7z"}},
      {"names the download refuses are left as they are",
       {online("dir/"), online("other/"), local(".."), local("..")},
       {"", "", "..", ".."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache_file_names(c.components), c.names);
  }
}

}  // namespace
}  // namespace ks::download

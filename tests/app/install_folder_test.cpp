#include "app/install_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ks::app {
namespace {

namespace fs = std::filesystem;

TEST(InstallFolder, NameIsAppendedUnlessTheLastFolderIsTheProducts) {
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  struct Case {
    std::string argument, name, folder;
  };
  const Case cases[] = {
      {"", "App", ""},
      {"/opt", "App", "/opt" + sep + "App"},
      {"/opt/", "App", "/opt/" + sep + "App"},
      {"/opt/App", "App", "/opt/App"},
      {"/opt/MyApp", "App", "/opt/MyApp" + sep + "App"},
      {"/opt/app", "App", "/opt/app" + sep + "App"},
      {"/opt/x", "", "/opt/x"},
      {"/opt/App/", "App", "/opt/App/"},
      {"/opt/App//", "App", "/opt/App//"},
      {"App", "App", "App"},
      {"/opt/App/sub", "App", "/opt/App/sub" + sep + "App"},
      {"/", "App", "/" + sep + "App"},
      {"/home/u/MyCorvane Lumora Vadadorer", "Corvane Lumora Vadadorer",
       "/home/u/MyCorvane Lumora Vadadorer" + sep + "Corvane Lumora Vadadorer"},
      {"/home/u/Corvane Lumora Vadadorer", "Corvane Lumora Vadadorer",
       "/home/u/Corvane Lumora Vadadorer"},
      {"/opt/Corvane/Lumora", "Corvane/Lumora", "/opt/Corvane/Lumora"},
      {"/opt/XCorvane/Lumora", "Corvane/Lumora", "/opt/XCorvane/Lumora" + sep + "Corvane/Lumora"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_folder(c.argument, c.name), c.folder) << c.argument << " + " << c.name;
  }
}

}  // namespace
}  // namespace ks::app

/*
 * Checks install_dir_under, which joins a base folder, the company and the name, skipping empty
 * parts, and uses the working folder when there is no base. It replaces bytes that are not valid
 * UTF-8. default_install_dir takes the base from PROGRAMFILES and falls back to /opt when the
 * variable is unset, empty or not UTF-8.
 */
#include "services/install_dir.hpp"

#include <gtest/gtest.h>

#include "services/internal.hpp"
#include "support/scoped_env.hpp"

namespace ks::services {
namespace {

namespace fs = std::filesystem;

TEST(InstallDir, ProgramFilesThenCompanyThenName) {
  struct Case {
    std::string name, company, expected;
  };
  const Case cases[] = {
      {"Lumora", "Corvane", "/srv/apps/Corvane/Lumora"},
      {"Lumora", "", "/srv/apps/Lumora"},
      {"", "Corvane", "/srv/apps/Corvane"},
      {"", "", "/srv/apps"},
      {"Lumora Vadadorer", "Corvane \xC3\xA9", "/srv/apps/Corvane \xC3\xA9/Lumora Vadadorer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_dir_under(fs::path("/srv/apps"), c.name, c.company), c.expected)
        << c.name << "|" << c.company;
  }
}

TEST(InstallDir, WithoutProgramFilesTheWorkingFolderAsItIs) {
  EXPECT_EQ(install_dir_under(std::nullopt, "Lumora", "Corvane"), fs::current_path().string());
}

TEST(InstallDir, UnrepresentableCharactersAreReplaced) {
  // The stray \xFF byte becomes the three bytes of the Unicode replacement character.
  EXPECT_EQ(install_dir_under(fs::path("/srv/\xFF"), "Lumora", ""), "/srv/\xEF\xBF\xBD/Lumora");
}

TEST(InstallDir, ProgramFilesVariable) {
  struct Case {
    const char* label;
    std::optional<std::string> value;
    std::string expected;
  };
  const Case cases[] = {
      {"set", "/data/Program Files", "/data/Program Files/Corvane/Lumora"},
      {"unset", std::nullopt, "/opt/Corvane/Lumora"},
      {"empty", "", "/opt/Corvane/Lumora"},
      {"not UTF-8", "/data/\xFF", "/opt/Corvane/Lumora"},
  };
  for (const auto& c : cases) {
    // A nullopt value means the variable is unset for this case.
    testing::ScopedEnv program_files("PROGRAMFILES", c.value);
    EXPECT_EQ(default_install_dir("Lumora", "Corvane"), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace ks::services

#pragma once

#include <string_view>

namespace ks::shell {

// The application configuration compiled into the program. Everything that names this
// build of the installer lives here.
struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

inline constexpr AppConfig kAppConfig{
    .product_name = "Corvane Lumora Vadadorer Installer",
    .version = "1.1.7",
    .identifier = "com.corvane.LumoraVadadorer.installer",
};

// Page of each window, as keys of the embedded page table without the leading "/".
inline constexpr std::string_view kMainPage = "index.html";
inline constexpr std::string_view kTracerPage = "trace.html";

// Inner size of `main` in logical pixels.
inline constexpr int kMainWidth = 586;
inline constexpr int kMainHeight = 386;

}  // namespace ks::shell

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTracerWindow = "TRACER_WINDOW";

// What worker code may ask of the window shell. Every call may come from any thread;
// the GTK backend posts the work onto the main loop and returns without waiting for
// the page. A recording double implements the same interface for tests.
class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers `payload_json` under `event` to every open window.
  virtual Status emit_all(std::string_view event, std::string payload_json) = 0;
  // Runs a script in the window with that label.
  virtual Status eval(std::string_view label, std::string script) = 0;
  // Loads an address into the window with that label.
  virtual Status navigate(std::string_view label, std::string url) = 0;
  virtual Status close(std::string_view label) = 0;
};

// The application handle that command bodies and the install flow receive.
using AppHandle = std::shared_ptr<Shell>;

}  // namespace ks::shell

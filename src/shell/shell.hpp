#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTracerWindow = "TRACER_WINDOW";

// An event of the back end as a page receives it.
struct PageEvent {
  std::string name;
  std::string payload_json;
};

// One open window as event delivery sees it, on the thread that owns the windows.
class EventWindow {
 public:
  virtual ~EventWindow() = default;
  // The address the window shows now; empty before its first load.
  virtual std::string address() const = 0;
  virtual void dispatch(const PageEvent& event) = 0;
};

// Hands `event` to `window` only while it shows one of the program's own pages: a remote
// page (the tracker's in TRACER_WINDOW) must never learn what the installer does. Every
// delivery of every backend goes through here.
void deliver_event(EventWindow& window, const PageEvent& event);

// What worker code may ask of the window shell. Every call may come from any thread;
// the GTK backend posts the work onto the main loop and returns without waiting for
// the page. A recording double implements the same interface for tests.
class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers `payload_json` under `event` to every open window that shows one of the
  // program's own pages, judged at the moment of delivery. Not virtual: the rule holds
  // for every backend.
  Status emit_all(std::string_view event, std::string payload_json);
  // Runs a script in the window with that label.
  virtual Status eval(std::string_view label, std::string script) = 0;
  // Loads an address into the window with that label.
  virtual Status navigate(std::string_view label, std::string url) = 0;
  virtual Status close(std::string_view label) = 0;

 protected:
  // Calls `visit` once for every open window, on the thread that owns the windows.
  virtual Status for_each_window(std::function<void(EventWindow&)> visit) = 0;
};

// The application handle that command bodies and the install flow receive.
using AppHandle = std::shared_ptr<Shell>;

}  // namespace ks::shell

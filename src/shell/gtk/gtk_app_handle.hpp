#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/window_registry.hpp"
#include "shell/shell.hpp"

namespace ks::shell::gtk {

// The application handle of command bodies and the install flow: each request is
// checked against the open windows, queued on the main loop and not waited for.
class GtkAppHandle final : public Shell {
 public:
  explicit GtkAppHandle(std::shared_ptr<WindowRegistry> registry)
      : registry_(std::move(registry)) {}

  Status eval(std::string_view label, std::string script) override;
  Status navigate(std::string_view label, std::string url) override;
  Status close(std::string_view label) override;

 protected:
  Status for_each_window(std::function<void(EventWindow&)> visit) override;

 private:
  Status check_open(std::string_view label) const;

  std::shared_ptr<WindowRegistry> registry_;
};

// Runs a script in a page without waiting for its result.
void run_script(WebKitWebView* view, const std::string& script);

// A GTK window as event delivery sees it. Main thread only.
class GtkEventWindow final : public EventWindow {
 public:
  explicit GtkEventWindow(PageWindow& window) : window_(window) {}
  std::string address() const override;
  void dispatch(const PageEvent& event) override;

 private:
  PageWindow& window_;
};

}  // namespace ks::shell::gtk

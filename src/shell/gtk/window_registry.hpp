#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ks::shell::gtk {

// One window with its webview. Touched on the main thread only.
struct PageWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool accepts_commands = false;
  // Set just before the program destroys the window itself: its end is then no loss.
  bool closed_by_program = false;
  // The last primary press inside the page, which a drag request starts from.
  double press_x_root = 0;
  double press_y_root = 0;
  guint32 press_time = 0;
};

// The open windows by label. The window objects belong to the main thread; the set of
// open labels and the loop state may be read from any thread.
class WindowRegistry {
 public:
  PageWindow* add(std::unique_ptr<PageWindow> window);
  void remove(std::string_view label);
  PageWindow* find(std::string_view label) const;
  PageWindow* find_by_content(WebKitUserContentManager* content) const;
  std::vector<PageWindow*> all() const;

  bool is_open(std::string_view label) const;
  std::atomic<bool> loop_running{false};

 private:
  std::vector<std::unique_ptr<PageWindow>> windows_;
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> open_labels_;
};

}  // namespace ks::shell::gtk

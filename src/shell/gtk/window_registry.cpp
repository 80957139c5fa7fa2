/*
 * Owns the open PageWindows through unique_ptrs in windows_ and mirrors their labels in
 * open_labels_. Only the label set is locked: is_open may run on any thread, while the other
 * members touch windows_ from the main thread.
 */
#include "shell/gtk/window_registry.hpp"

#include <algorithm>

namespace ks::shell::gtk {

PageWindow* WindowRegistry::add(std::unique_ptr<PageWindow> window) {
  {
    std::lock_guard lock(labels_mutex_);
    open_labels_.insert(window->label);
  }
  windows_.push_back(std::move(window));
  return windows_.back().get();
}

void WindowRegistry::remove(std::string_view label) {
  {
    std::lock_guard lock(labels_mutex_);
    if (auto it = open_labels_.find(label); it != open_labels_.end()) open_labels_.erase(it);
  }
  // Drops every window with this label; the set holds each label once, so duplicates share one
  // entry.
  std::erase_if(windows_, [&](const auto& w) { return w->label == label; });
}

PageWindow* WindowRegistry::find(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

PageWindow* WindowRegistry::find_by_content(WebKitUserContentManager* content) const {
  for (const auto& w : windows_) {
    if (w->content == content) return w.get();
  }
  return nullptr;
}

std::vector<PageWindow*> WindowRegistry::all() const {
  std::vector<PageWindow*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

bool WindowRegistry::is_open(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return open_labels_.contains(label);
}

}  // namespace ks::shell::gtk

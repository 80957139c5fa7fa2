/*
 * Declares the GTK backend, which is both the shell backend and the window host, so windows()
 * hands out the same object; its application handle, window registry and per-directory web
 * contexts live here.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "shell/backend.hpp"
#include "shell/gtk/gtk_app_handle.hpp"
#include "shell/gtk/window_registry.hpp"
#include "shell/pages.hpp"

namespace ks::shell::gtk {

// The shell on GTK 3 and WebKitGTK: windows with webviews on the embedded pages, the
// command channel of the program's own pages, and the page's window handle.
class GtkBackend final : public Backend, public WindowHost {
 public:
  explicit GtkBackend(AssetTable assets);
  ~GtkBackend() override;

  Status init() override;
  // Handlers and the proxy are only stored; the proxy takes effect for contexts created after it
  // is set.
  void set_command_handler(CommandHandler handler) override { handler_ = std::move(handler); }
  void set_network_proxy(NetworkProxy proxy) override { proxy_ = std::move(proxy); }
  void set_window_lost_handler(WindowLostHandler handler) override {
    window_lost_ = std::move(handler);
  }
  WindowHost& windows() override { return *this; }
  // Returns the handle made in the constructor, which holds the registry rather than the backend.
  AppHandle app_handle() override { return app_handle_; }
  void post_to_main(std::function<void()> work) override;
  Status run() override;

  Status build_window(const WindowOptions& options) override;

  // Entry points of the toolkit's signals.
  void on_page_message(WebKitUserContentManager* content, WebKitJavascriptResult* message);
  void on_window_destroyed(GtkWidget* window);

 private:
  WebKitWebContext* context_for(const std::filesystem::path& data_dir);
  // The parts of building a window (window_build.cpp).
  bool open_command_channel(WebKitUserContentManager* content);
  WebKitWebView* new_webview(WebKitUserContentManager* content,
                             const std::filesystem::path& data_dir);
  void connect_signals(PageWindow& page);
  void handle_request(PageWindow& window, const nlohmann::json& request);
  void handle_window_op(PageWindow& window, const std::string& op, const nlohmann::json& args,
                        const std::function<void(Result<nlohmann::json>)>& settle);
  std::function<void(Result<nlohmann::json>)> settler(const std::string& label, long long id);

  // Its address is handed to every context's page scheme handler, so it must stay where it is for
  // as long as any context lives.
  AssetTable assets_;
  // Shared with the application handle and with queued main-loop work, which keep it alive past
  // this object.
  std::shared_ptr<WindowRegistry> registry_ = std::make_shared<WindowRegistry>();
  std::shared_ptr<GtkAppHandle> app_handle_;
  CommandHandler handler_;
  NetworkProxy proxy_;
  WindowLostHandler window_lost_;
  std::map<std::filesystem::path, WebKitWebContext*> contexts_;
};

}  // namespace ks::shell::gtk

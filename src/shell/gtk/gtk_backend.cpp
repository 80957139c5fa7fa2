/*
 * Runs the shell's windows on GTK and WebKitGTK. Each data directory gets one cached web context
 * that serves the embedded pages; messages on the command channel are accepted only from own-page
 * windows that accept commands, then parsed and routed to the command handler, a window operation
 * or the folder dialog. Every route answers through a settle function that posts the reply script
 * back to the window by label, and window destruction removes the registry entry and reports
 * windows the program did not close.
 */
#include "shell/gtk/gtk_backend.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "runtime/log.hpp"
#include "shell/gtk/folder_dialog.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/proxy_settings.hpp"
#include "shell/pages.hpp"
#include "url/masking.hpp"

namespace ks::shell::gtk {
namespace {

using nlohmann::json;

void set_icon_from_assets(AssetTable assets) {
  const EmbeddedAsset* logo = find_asset(assets, "/logo.png");
  // A missing or damaged logo is not an error; the toolkit's default icon stays.
  if (logo == nullptr) return;
  auto bytes = decompress_asset(*logo);
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    // The loader is closed on a failed write as well, before its last reference is dropped.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

GtkBackend::GtkBackend(AssetTable assets)
    : assets_(assets), app_handle_(std::make_shared<GtkAppHandle>(registry_)) {}

GtkBackend::~GtkBackend() {
  // Releases the contexts this backend created; the scheme handlers registered on them point at
  // assets_, which dies with this object.
  for (auto& [dir, context] : contexts_) g_object_unref(context);
}

Status GtkBackend::init() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK");
  set_icon_from_assets(assets_);
  return {};
}

void GtkBackend::post_to_main(std::function<void()> work) {
  post_to_main_context(std::move(work));
}

Status GtkBackend::run() {
  // The flag is true only while gtk_main runs; the application handle refuses every request
  // outside that span.
  registry_->loop_running = true;
  gtk_main();
  registry_->loop_running = false;
  return {};
}

WebKitWebContext* GtkBackend::context_for(const std::filesystem::path& data_dir) {
  // Windows that share a data directory share one context, so the proxy and page scheme are set
  // once, when that directory is first seen; a proxy set later does not reach an existing context.
  if (auto it = contexts_.find(data_dir); it != contexts_.end()) return it->second;
  std::string data = data_dir.string();
  std::string cache = (data_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  apply_network_proxy(manager, proxy_);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_page_scheme(context, &assets_);
  contexts_.emplace(data_dir, context);
  return context;
}

void GtkBackend::on_window_destroyed(GtkWidget* widget) {
  for (PageWindow* window : registry_->all()) {
    if (window->window == widget) {
      // GTK destroys a toplevel whose X window another client destroyed; only the
      // application handle closes a window on the program's behalf.
      const bool lost = !window->closed_by_program;
      // The label is copied before remove, which may free the entry it came from.
      const std::string label = window->label;
      g_object_unref(window->content);
      registry_->remove(label);
      if (lost && window_lost_) window_lost_(label);
      return;
    }
  }
}

std::function<void(Result<json>)> GtkBackend::settler(const std::string& label, long long id) {
  return [registry = registry_, label, id](Result<json> outcome) {
    bool ok = outcome.has_value();
    // A success is sent as its JSON text and a failure as its message encoded as a JSON string, so
    // the page script gets valid JSON either way.
    std::string value =
        ok ? outcome->dump(-1, ' ', false, json::error_handler_t::replace)
           : json(outcome.error().message()).dump(-1, ' ', false, json::error_handler_t::replace);
    // Posting makes the settle function usable from any thread; a window closed before the work
    // runs gets no reply.
    post_to_main_context([registry, label, id, ok, value = std::move(value)] {
      if (PageWindow* window = registry->find(label)) {
        run_script(window->view, settle_call_script(id, ok, value));
      }
    });
  };
}

void GtkBackend::on_page_message(WebKitUserContentManager* content,
                                 WebKitJavascriptResult* message) {
  PageWindow* window = registry_->find_by_content(content);
  if (window == nullptr) return;
  const char* uri = webkit_web_view_get_uri(window->view);
  // A message from a window that does not accept commands, or that shows a page other than the
  // program's own, is logged with any password hidden and dropped.
  if (!window->accepts_commands || uri == nullptr || !is_own_page_uri(uri)) {
    log::warn(log::kMain, "refused a command from {}",
              url::without_password(uri == nullptr ? "" : uri));
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  // Parsing with exceptions off turns malformed text into a discarded value instead of throwing.
  json request = json::parse(shell::well_formed_page_message(text), nullptr, false);
  g_free(text);
  if (request.is_discarded() || !request.is_object()) return;
  handle_request(*window, request);
}

void GtkBackend::handle_request(PageWindow& window, const json& request) {
  auto id_field = request.find("id");
  // Without an integer id no reply can be matched to the page's call, so the request is dropped
  // silently.
  if (id_field == request.end() || !id_field->is_number_integer()) return;
  auto settle = settler(window.label, id_field->get<long long>());
  auto text_field = [&](const char* key) {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string kind = text_field("kind");
  json args = request.contains("args") ? request["args"] : json::object();
  if (kind == "invoke") {
    std::string command = text_field("command");
    if (!handler_) {
      settle(fail("commands are not available"));
      return;
    }
    handler_(PageCall{std::move(command), std::move(args), std::move(settle)});
  } else if (kind == "window") {
    handle_window_op(window, text_field("op"), args, settle);
  } else if (kind == "dialog" && text_field("op") == "openFolder") {
    open_folder_dialog(GTK_WINDOW(window.window), args, settle);
  } else {
    settle(fail("unknown request " + kind));
  }
}

void GtkBackend::handle_window_op(PageWindow& window, const std::string& op, const json& args,
                                  const std::function<void(Result<json>)>& settle) {
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  if (op == "scaleFactor") {
    settle(json(gtk_widget_get_scale_factor(window.window)));
  } else if (op == "innerSize") {
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(window.view), &area);
    settle(json{{"width", area.width}, {"height", area.height}});
  } else if (op == "setSize") {
    auto dimension = [&](const char* key) {
      auto it = args.find(key);
      return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    double w = dimension("width");
    double h = dimension("height");
    // The negated range test also rejects NaN and missing values, which read as 0; a width of
    // 800.7 passes and is truncated to 800.
    if (!(w >= 1 && w <= 16384 && h >= 1 && h <= 16384)) {
      settle(fail("invalid window size"));
      return;
    }
    int width = static_cast<int>(w);
    int height = static_cast<int>(h);
    gtk_widget_set_size_request(GTK_WIDGET(window.view), width, height);
    gtk_window_resize(gtk_window, width, height);
    settle(json(nullptr));
  } else if (op == "minimize") {
    gtk_window_iconify(gtk_window);
    settle(json(nullptr));
  } else if (op == "startDragging") {
    gtk_window_begin_move_drag(gtk_window, GDK_BUTTON_PRIMARY,
                               static_cast<int>(window.press_x_root),
                               static_cast<int>(window.press_y_root), window.press_time);
    settle(json(nullptr));
  } else {
    settle(fail("unknown window operation " + op));
  }
}

}  // namespace ks::shell::gtk

#include "shell/gtk/gtk_backend.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/login.hpp"
#include "runtime/log.hpp"
#include "shell/gtk/folder_dialog.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/navigation_guard.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/proxy_settings.hpp"
#include "shell/pages.hpp"

namespace ks::shell::gtk {
namespace {

using nlohmann::json;

void set_icon_from_assets(AssetTable assets) {
  const EmbeddedAsset* logo = find_asset(assets, "/logo.png");
  if (logo == nullptr) return;
  auto bytes = decompress_asset(*logo);
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

WebKitUserScript* make_bridge_script(const std::string& label) {
  std::string own = own_page_uri("*");
  const gchar* allow[] = {own.c_str(), nullptr};
  std::string source = bridge_script(label);
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

void send_internal_event(PageWindow& window, std::string_view event, const json& payload) {
  GtkEventWindow target(window);
  deliver_event(target, {std::string(event), payload.dump()});
}

}  // namespace

GtkBackend::GtkBackend(AssetTable assets)
    : assets_(assets), app_handle_(std::make_shared<GtkAppHandle>(registry_)) {}

GtkBackend::~GtkBackend() {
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
  registry_->loop_running = true;
  gtk_main();
  registry_->loop_running = false;
  return {};
}

WebKitWebContext* GtkBackend::context_for(const std::filesystem::path& data_dir) {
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

Status GtkBackend::build_window(const WindowOptions& o) {
  auto page = std::make_unique<PageWindow>();
  page->label = o.label;
  page->accepts_commands = o.accepts_commands;

  page->content = webkit_user_content_manager_new();
  WebKitUserScript* script = make_bridge_script(o.label);
  webkit_user_content_manager_add_script(page->content, script);
  webkit_user_script_unref(script);
  if (o.accepts_commands) {
    std::string signal = "script-message-received::" + std::string(kBridgeChannel);
    g_signal_connect(page->content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager* content,
                                    WebKitJavascriptResult* message, gpointer self) {
                       static_cast<GtkBackend*>(self)->on_page_message(content, message);
                     }),
                     this);
    std::string channel(kBridgeChannel);
    if (!webkit_user_content_manager_register_script_message_handler(page->content,
                                                                     channel.c_str())) {
      g_object_unref(page->content);
      return fail("cannot open the command channel of window " + o.label);
    }
  }

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(o.data_dir),
                              "user-content-manager", page->content, nullptr));
  page->view = WEBKIT_WEB_VIEW(view);
  answer_proxy_login(page->view, proxy_);
  page->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(page->window);
  if (o.title) gtk_window_set_title(window, o.title->c_str());
  if (o.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (o.inner_width && o.inner_height) {
    // A window that cannot be resized takes the size its content asks for.
    gtk_widget_set_size_request(view, *o.inner_width, *o.inner_height);
    gtk_window_set_default_size(window, *o.inner_width, *o.inner_height);
  }
  gtk_window_set_resizable(window, o.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, o.decorations ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);

  if (o.accepts_commands) guard_navigation(page->view, o.label);
  g_signal_connect(view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                     auto* w = static_cast<PageWindow*>(data);
                     if (event->button == GDK_BUTTON_PRIMARY) {
                       w->press_x_root = event->x_root;
                       w->press_y_root = event->y_root;
                       w->press_time = event->time;
                     }
                     return FALSE;
                   }),
                   page.get());
  g_signal_connect(
      window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        // The page decides what a close request means; the window stays.
        send_internal_event(*static_cast<PageWindow*>(data), kCloseRequestedEvent, nullptr);
        return TRUE;
      }),
      page.get());
  g_signal_connect(
      window, "notify::scale-factor", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
        send_internal_event(*static_cast<PageWindow*>(data), kScaleChangedEvent, scale);
      }),
      page.get());
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<GtkBackend*>(self)->on_window_destroyed(widget);
                   }),
                   this);

  webkit_web_view_load_uri(page->view, own_page_uri(o.page).c_str());
  if (o.visible) {
    gtk_widget_show_all(page->window);
  } else {
    gtk_widget_show(view);
  }
  registry_->add(std::move(page));
  return {};
}

void GtkBackend::on_window_destroyed(GtkWidget* widget) {
  for (PageWindow* window : registry_->all()) {
    if (window->window == widget) {
      g_object_unref(window->content);
      registry_->remove(window->label);
      return;
    }
  }
}

std::function<void(Result<json>)> GtkBackend::settler(const std::string& label, long long id) {
  return [registry = registry_, label, id](Result<json> outcome) {
    bool ok = outcome.has_value();
    std::string value =
        ok ? outcome->dump(-1, ' ', false, json::error_handler_t::replace)
           : json(outcome.error().message()).dump(-1, ' ', false, json::error_handler_t::replace);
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
  if (!window->accepts_commands || uri == nullptr || !is_own_page_uri(uri)) {
    log::warn(log::kMain, "refused a command from {}", without_password(uri == nullptr ? "" : uri));
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  json request = json::parse(shell::well_formed_page_message(text), nullptr, false);
  g_free(text);
  if (request.is_discarded() || !request.is_object()) return;
  handle_request(*window, request);
}

void GtkBackend::handle_request(PageWindow& window, const json& request) {
  auto id_field = request.find("id");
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

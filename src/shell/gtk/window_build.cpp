/*
 * Builds one page window and ties it to the backend. build_window makes a content manager that
 * carries the bridge script and, for command windows, registers the channel on it. It then creates
 * the webview and a toplevel around it, connects the signals, loads the own page and moves the
 * PageWindow into the registry. The handlers keep a raw pointer to that PageWindow, which stays
 * valid because moving the unique_ptr leaves the heap object where it is.
 */
#include "shell/gtk/gtk_backend.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/gtk/navigation_guard.hpp"
#include "shell/gtk/proxy_settings.hpp"
#include "shell/pages.hpp"

// Building one window: its content manager, its webview, the window with the options the
// setup hook asked for, and the signals that tie them to the page.
namespace ks::shell::gtk {
namespace {

WebKitUserScript* make_bridge_script(const std::string& label) {
  std::string own = own_page_uri("*");
  const gchar* allow[] = {own.c_str(), nullptr};
  std::string source = bridge_script(label);
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

// Every window's page gets the bridge; only the channel decides whether it may call commands.
WebKitUserContentManager* new_content_manager(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = make_bridge_script(label);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference, so this one is released here.
  webkit_user_script_unref(script);
  return content;
}

GtkWidget* new_window(GtkWidget* view, const WindowOptions& o) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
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
  return widget;
}

void send_internal_event(PageWindow& window, std::string_view event,
                         const nlohmann::json& payload) {
  // Going through deliver_event puts internal events under the same own-page check; dump() makes
  // nullptr "null" and a scale of 2 "2".
  GtkEventWindow target(window);
  deliver_event(target, {std::string(event), payload.dump()});
}

// A drag request from the page starts from the last primary press it saw.
gboolean remember_primary_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<PageWindow*>(data);
  if (event->button == GDK_BUTTON_PRIMARY) {
    window->press_x_root = event->x_root;
    window->press_y_root = event->y_root;
    window->press_time = event->time;
  }
  // FALSE lets the press go on to the webview, so the page still gets its click.
  return FALSE;
}

// The page decides what a close request means; the window stays.
gboolean hand_close_request_to_page(GtkWidget*, GdkEvent*, gpointer data) {
  send_internal_event(*static_cast<PageWindow*>(data), kCloseRequestedEvent, nullptr);
  // TRUE ends the delete-event emission, so GTK's default destruction does not run.
  return TRUE;
}

void tell_page_of_scale(GObject* object, GParamSpec*, gpointer data) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
  send_internal_event(*static_cast<PageWindow*>(data), kScaleChangedEvent, scale);
}

void show_page(const PageWindow& page, const WindowOptions& o) {
  webkit_web_view_load_uri(page.view, own_page_uri(o.page).c_str());
  // A hidden window still loads its page; only the webview is shown, not the toplevel.
  if (o.visible) {
    gtk_widget_show_all(page.window);
  } else {
    gtk_widget_show(GTK_WIDGET(page.view));
  }
}

}  // namespace

// The manager must exist before the channel is opened on it. On failure it is the only object made
// so far, so it alone is released.
Status GtkBackend::build_window(const WindowOptions& o) {
  auto page = std::make_unique<PageWindow>();
  page->label = o.label;
  page->accepts_commands = o.accepts_commands;
  page->content = new_content_manager(o.label);
  if (o.accepts_commands) {
    if (!open_command_channel(page->content)) {
      g_object_unref(page->content);
      return fail("cannot open the command channel of window " + o.label);
    }
  }
  page->view = new_webview(page->content, o.data_dir);
  page->window = new_window(GTK_WIDGET(page->view), o);
  connect_signals(*page);
  show_page(*page, o);
  registry_->add(std::move(page));
  return {};
}

// The detailed signal is connected before the name is registered, and the result is the
// registration's. The backend is passed as data, so it must outlive the content manager.
bool GtkBackend::open_command_channel(WebKitUserContentManager* content) {
  std::string signal = "script-message-received::" + std::string(kBridgeChannel);
  g_signal_connect(content, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager* from, WebKitJavascriptResult* message,
                                  gpointer self) {
                     static_cast<GtkBackend*>(self)->on_page_message(from, message);
                   }),
                   this);
  std::string channel(kBridgeChannel);
  return webkit_user_content_manager_register_script_message_handler(content, channel.c_str());
}

WebKitWebView* GtkBackend::new_webview(WebKitUserContentManager* content,
                                       const std::filesystem::path& data_dir) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(data_dir),
                                   "user-content-manager", content, nullptr));
  // This is hooked before show_page's first load, so a proxy login on the very first request is
  // answered.
  answer_proxy_login(view, proxy_);
  return view;
}

void GtkBackend::connect_signals(PageWindow& page) {
  if (page.accepts_commands) guard_navigation(page.view, page.label);
  g_signal_connect(page.view, "button-press-event", G_CALLBACK(remember_primary_press), &page);
  g_signal_connect(page.window, "delete-event", G_CALLBACK(hand_close_request_to_page), &page);
  g_signal_connect(page.window, "notify::scale-factor", G_CALLBACK(tell_page_of_scale), &page);
  // The destroy handler gets the backend rather than the page and works from the widget.
  g_signal_connect(page.window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<GtkBackend*>(self)->on_window_destroyed(widget);
                   }),
                   this);
}

}  // namespace ks::shell::gtk

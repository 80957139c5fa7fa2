// The yardstick for the installer's start-up: a bare GTK 3 + WebKitGTK program with the same
// two windows (a hidden one on "trace.html", a visible 586 x 386 undecorated one on
// "index.html", one web context with its own data folder), and nothing else.
//
//   bench_bare_webview PAGES_FOLDER DATA_FOLDER
//
// Writes "page ready" to standard output when the visible page's script posts its message,
// and "load finished" when that page's load has finished; run_bench.py times those lines.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr int kWidth = 586;
constexpr int kHeight = 386;

// One write per line, unbuffered, so the reader sees it the moment it happens.
void say(std::string_view line) {
  std::string text(line);
  text += '\n';
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::perror("write");
}

WebKitWebContext* make_context(const std::filesystem::path& data) {
  const std::string base = data.string();
  const std::string cache = (data / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

std::string file_uri(const std::filesystem::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

GtkWidget* make_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, nullptr));
}

void open_hidden_window(WebKitWebContext* context, const std::filesystem::path& pages) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = make_view(context, content);
  g_object_unref(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), file_uri(pages / "trace.html").c_str());
  gtk_widget_show(view);  // the window itself is never mapped
}

void open_main_window(WebKitWebContext* context, const std::filesystem::path& pages) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     say("page ready");
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = make_view(context, content);
  g_object_unref(content);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) say("load finished");
                   }),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, "Bare window");
  gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(view, kWidth, kHeight);
  gtk_window_set_default_size(gtk_window, kWidth, kHeight);
  gtk_window_set_resizable(gtk_window, FALSE);
  gtk_window_set_decorated(gtk_window, FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), file_uri(pages / "index.html").c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bench_bare_webview PAGES_FOLDER DATA_FOLDER\n", stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  const std::filesystem::path pages = std::filesystem::absolute(argv[1]);
  WebKitWebContext* context = make_context(argv[2]);
  open_hidden_window(context, pages);
  open_main_window(context, pages);
  gtk_main();
  g_object_unref(context);
  return 0;
}

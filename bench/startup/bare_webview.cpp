// The yardstick for the installer's start-up: a bare GTK 3 + WebKitGTK program with the same
// two windows (a hidden one on "trace.html", a visible 586 x 386 undecorated one on
// "index.html", one web context with its own data folder), and nothing else.
//
//   bench_bare_webview PAGES_FOLDER DATA_FOLDER [--scheme] [--script FILE]
//
// Writes every text that the visible page posts as a script message ("page ready" for the
// small page here) to standard output as a line, and "load finished" when that page's load
// has finished; run_bench.py times those lines. The pages are file:// addresses; with
// --scheme they are served from the folder through a custom scheme (bare://app/...), as the
// installer serves its own, so that a page built with root-relative addresses and module
// scripts loads too. --script adds FILE to the visible page before its own scripts run.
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

constexpr const char* kScheme = "bare";
constexpr std::string_view kSchemeRoot = "bare://app/";

std::string_view content_type_for(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js" || ext == ".mjs") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".json") return "application/json";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

// Only paths that stay inside the pages folder are served.
std::filesystem::path file_for(const std::filesystem::path& pages, std::string_view uri) {
  if (!uri.starts_with(kSchemeRoot)) return {};
  std::string_view rest = uri.substr(kSchemeRoot.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  gchar* unescaped = g_uri_unescape_string(std::string(rest).c_str(), nullptr);
  if (unescaped == nullptr) return {};
  std::filesystem::path relative = std::filesystem::path(unescaped).lexically_normal();
  g_free(unescaped);
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
  return pages / relative;
}

void serve_from_folder(WebKitURISchemeRequest* request, gpointer data) {
  const auto* pages = static_cast<const std::filesystem::path*>(data);
  const std::filesystem::path file = file_for(*pages, webkit_uri_scheme_request_get_uri(request));
  gchar* contents = nullptr;
  gsize size = 0;
  if (file.empty() || !g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   std::string(content_type_for(file)).c_str());
  g_object_unref(stream);
}

void register_scheme(WebKitWebContext* context, std::filesystem::path* pages) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve_from_folder, pages, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

std::string file_uri(const std::filesystem::path& file) {
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

bool g_use_scheme = false;

std::string page_uri(const std::filesystem::path& pages, const char* name) {
  return g_use_scheme ? std::string(kSchemeRoot) + name : file_uri(pages / name);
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
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_uri(pages, "trace.html").c_str());
  gtk_widget_show(view);  // the window itself is never mapped
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void open_main_window(WebKitWebContext* context, const std::filesystem::path& pages,
                      const std::string& script) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!script.empty()) add_script(content, script);
  g_signal_connect(
      content, "script-message-received::bench",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
        JSCValue* value = webkit_javascript_result_get_js_value(message);
        gchar* text = jsc_value_to_string(value);
        say(text != nullptr ? text : "");
        g_free(text);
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
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_uri(pages, "index.html").c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  bool usable = argc >= 3;
  for (int i = 3; usable && i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--scheme") {
      g_use_scheme = true;
    } else if (option == "--script" && i + 1 < argc) {
      gchar* text = nullptr;
      usable = g_file_get_contents(argv[++i], &text, nullptr, nullptr);
      script = text != nullptr ? text : "";
      g_free(text);
    } else {
      usable = false;
    }
  }
  if (!usable) {
    std::fputs("usage: bench_bare_webview PAGES_FOLDER DATA_FOLDER [--scheme] [--script FILE]\n",
               stderr);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  std::filesystem::path pages = std::filesystem::absolute(argv[1]);
  WebKitWebContext* context = make_context(argv[2]);
  if (g_use_scheme) register_scheme(context, &pages);
  open_hidden_window(context, pages);
  open_main_window(context, pages, script);
  gtk_main();
  g_object_unref(context);
  return 0;
}

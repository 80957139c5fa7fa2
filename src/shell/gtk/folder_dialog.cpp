/*
 * Opens the native folder chooser for a page request and settles the page's pending call once the
 * user answers. The settle function is boxed onto the dialog's response signal, runs on that
 * response and is freed by the signal's destroy notify when the dialog is released.
 */
#include "shell/gtk/folder_dialog.hpp"

#include <memory>
#include <string>

namespace ks::shell::gtk {
namespace {

using Settle = std::function<void(Result<nlohmann::json>)>;

std::string text_arg(const nlohmann::json& args, const char* key) {
  // A non-object args value, a missing key and a non-string value all read as empty, which the
  // caller treats as not given.
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* settle = static_cast<Settle*>(data);
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      answer = std::string(path);
      g_free(path);
    }
  }
  (*settle)(std::move(answer));
  // Dropping the last reference frees the settle function through its destroy notify.
  g_object_unref(dialog);
}

}  // namespace

void open_folder_dialog(GtkWindow* parent, const nlohmann::json& args, Settle settle) {
  std::string title = text_arg(args, "title");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  std::string start = text_arg(args, "defaultPath");
  // A start folder that is not an existing directory is ignored and the chooser opens at its own
  // default.
  if (!start.empty() && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto boxed = std::make_unique<Settle>(std::move(settle));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), boxed.release(),
      +[](gpointer data, GClosure*) { delete static_cast<Settle*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace ks::shell::gtk

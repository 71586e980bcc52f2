/*
 * Shows GTK's native file chooser for the app's FileChooser interface. Each request is posted to
 * the main thread, where show_panel builds a modal native dialog with GTK's default title and
 * buttons, parented to the focused or first visible toplevel window and with an optional filter.
 * The answer callback travels on the heap in a PanelRequest handed to the response signal.
 * on_response takes it back, reads the path only on accept, drops the dialog and then calls the
 * answer with the path or none.
 */
#include "app/gtk/file_chooser.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "app/gtk/desktop.hpp"

namespace yarno::app::gtk {

namespace {

// The window the panel belongs to: the app window that has the focus (the one whose page asked),
// else the first visible one. The episode commands come from the main window only.
GtkWindow* panel_parent() {
  // The list itself is the caller's to free (done below); the windows in it are not referenced.
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* focused = nullptr;
  GtkWindow* visible = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    // Popups and hidden windows are skipped, so neither can become the parent.
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window)))
      continue;
    if (visible == nullptr) visible = window;
    if (focused == nullptr && gtk_window_has_toplevel_focus(window)) focused = window;
  }
  g_list_free(windows);
  // With no visible toplevel this is null, and the chooser then opens without a parent window.
  return focused != nullptr ? focused : visible;
}

struct PanelRequest {
  ChooserAnswer answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back ownership of the request allocated in show_panel, so it is freed when this returns.
  std::unique_ptr<PanelRequest> request(static_cast<PanelRequest*>(data));
  std::optional<std::string> chosen;
  // Cancel, closing the panel or any other response leaves `chosen` empty, so the answer receives
  // none.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::string(path);
      g_free(path);
    }
  }
  // Drops the reference from gtk_file_chooser_native_new, before the answer runs.
  g_object_unref(dialog);
  request->answer(std::move(chosen));
}

void show_panel(GtkFileChooserAction action, std::optional<FileFilter> filter, ChooserAnswer answer) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, panel_parent(), action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter->name.c_str());
    // GTK compares patterns with letter case; each extension's pattern spells out both cases.
    for (const std::string& extension : filter->extensions)
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);  // the chooser takes it
  }
  // The heap request is the signal's data; on_response frees it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PanelRequest{std::move(answer)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class NativeFileChooser final : public FileChooser {
 public:
  void choose_file(std::optional<FileFilter> filter, ChooserAnswer answer) override {
    // Posted because GTK calls belong on the main thread while callers may be on any thread; the
    // answer therefore also runs there.
    post([filter = std::move(filter), answer = std::move(answer)]() mutable {
      show_panel(GTK_FILE_CHOOSER_ACTION_OPEN, std::move(filter), std::move(answer));
    });
  }
  void choose_folder(ChooserAnswer answer) override {
    post([answer = std::move(answer)]() mutable {
      // Folder selection takes no filter.
      show_panel(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::nullopt, std::move(answer));
    });
  }
};

}  // namespace

std::shared_ptr<FileChooser> make_native_file_chooser() { return std::make_shared<NativeFileChooser>(); }

}  // namespace yarno::app::gtk

#include "desktop/dialogs.h"

#include <gtk/gtk.h>

#include "desktop/gui_thread.h"

namespace quillary::desktop {

namespace {

GtkWidget* messageBox(GtkMessageType type, const std::string& title, const std::string& text) {
  // "%s": the text is shown as it is, never read as a format.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  return box;
}

}  // namespace

void showInfoBox(const std::string& title, const std::string& text) {
  // Not modal for the icon: its menu keeps answering while the box is open.
  GuiThread::instance().post([title, text] {
    GtkWidget* box = messageBox(GTK_MESSAGE_INFO, title, text);
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(box);
    gtk_window_present(GTK_WINDOW(box));
  });
}

void runErrorBox(const std::string& title, const std::string& text) {
  GtkWidget* box = messageBox(GTK_MESSAGE_ERROR, title, text);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace quillary::desktop

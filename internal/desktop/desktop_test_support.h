#pragma once
// What the desktop tests of this package share: icon images made for the test, and running the
// GUI loop on the test's main thread while the test's steps run on a thread of their own. Each
// test runs in a process of its own (as CTest starts them): the GUI loop runs once per process.

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "desktop/gui_thread.h"
#include "desktop/icons.h"

namespace quillary::desktop::testing {

// A folder with the icon images, removed when it goes.
class IconFolder {
 public:
  IconFolder() : path_(std::filesystem::temp_directory_path() / ("desktop_icons_" + std::to_string(::getpid()))) {
    for (int size : kIconSizes) {
      auto file = iconFile(path_, size);
      std::filesystem::create_directories(file.parent_path());
      GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
      gdk_pixbuf_fill(image, 0x1f6f6bff);
      gdk_pixbuf_save(image, file.c_str(), "png", nullptr, nullptr);
      g_object_unref(image);
    }
  }
  ~IconFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// GUI thread: the top-level window titled `title`, none while there is none.
inline GtkWidget* toplevelTitled(const std::string& title) {
  GtkWidget* found = nullptr;
  for (GList* w = gtk_window_list_toplevels(); w; w = g_list_delete_link(w, w)) {
    const char* shown = gtk_window_get_title(GTK_WINDOW(w->data));
    if (shown && shown == title) found = GTK_WIDGET(w->data);
  }
  return found;
}

// Runs `steps` on a thread of its own while `loop` runs on this one; `steps` must end the loop.
inline void whileLoopRuns(const std::function<void()>& loop, const std::function<void()>& steps) {
  std::jthread script(steps);
  loop();
}

// Runs `steps` on a thread of its own while the GUI loop runs on this one, and ends the loop
// when they end (also when an assertion cut them short).
inline void whileGuiRuns(const std::function<void()>& steps) {
  whileLoopRuns([] { GuiThread::instance().run(); },
                [&] {
                  steps();
                  GuiThread::instance().quit();
                });
}

}  // namespace quillary::desktop::testing

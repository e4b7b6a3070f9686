#include "desktop/gtk_desktop.h"

#include <gtk/gtk.h>

#include "desktop/dialogs.h"
#include "desktop/gui_thread.h"
#include "desktop/icons.h"
#include "desktop/indicator_tray.h"
#include "desktop/notification.h"
#include "desktop/webview_launcher.h"
#include "platform/console.h"

namespace quillary::desktop {
namespace {

// Every window of the program (launcher, dialogs) carries the program's icon.
void useProgramIcon(const std::filesystem::path& folder) {
  GList* images = nullptr;
  for (int size : kIconSizes) {
    if (GdkPixbuf* image = gdk_pixbuf_new_from_file(iconFile(folder, size).c_str(), nullptr)) {
      images = g_list_append(images, image);
    }
  }
  if (images) gtk_window_set_default_icon_list(images);
  g_list_free_full(images, g_object_unref);
  setNotificationIcon(iconFile(folder, 48).string());
}

class GtkDesktop : public platform::Desktop {
 public:
  explicit GtkDesktop(std::filesystem::path iconFolder) : iconFolder_(std::move(iconFolder)) {}

  bool start() override {
    auto& gui = GuiThread::instance();
    bool first = !gui.started();
    if (!gui.start()) return false;
    if (first) {
      g_set_application_name("Solvantis 青简");
      useProgramIcon(iconFolder_);
    }
    return true;
  }

  void runLoop() override { GuiThread::instance().run(); }
  void quitLoop() override { GuiThread::instance().quit(); }

  std::shared_ptr<platform::TrayWindow> trayWindow() override {
    if (!GuiThread::instance().started()) return platform::headlessDesktop()->trayWindow();
    return newIndicatorTrayWindow(iconFolder_);
  }

  std::shared_ptr<platform::LauncherSurface> launcherSurface() override {
    if (!GuiThread::instance().started()) return platform::browserOnlyLauncherSurface();
    return newWebViewLauncherSurface();
  }

  void fatalDialog(const std::string& title, const std::string& text) override {
    // Standard error keeps it whatever the desktop does with the box.
    platform::printFatal(title, text);
    auto& gui = GuiThread::instance();
    if (!start() || !gui.onThread()) return;
    // A second chance for a box that opens behind other windows.
    (void)notify(title, text);
    runErrorBox(title, text);
  }

 private:
  std::filesystem::path iconFolder_;
};

}  // namespace

std::shared_ptr<platform::Desktop> gtkDesktop(std::filesystem::path iconFolder) {
  return std::make_shared<GtkDesktop>(std::move(iconFolder));
}

}  // namespace quillary::desktop

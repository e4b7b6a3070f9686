#include "desktop/gtk_desktop.h"

#include <gtk/gtk.h>

#include "desktop/dialogs.h"
#include "desktop/gui_thread.h"
#include "desktop/icons.h"
#include "desktop/indicator_tray.h"
#include "desktop/notification.h"
#include "platform/console.h"
#include "platform/launcher_process.h"

namespace quillary::desktop {
namespace {

// Every window of the program (dialogs) and its notifications carry the program's icon.
void useProgramIcon(const std::filesystem::path& folder) {
  useProgramIcons(folder);
  setNotificationIcon(iconFile(folder, 48).string());
}

class GtkDesktop : public platform::Desktop {
 public:
  GtkDesktop(std::filesystem::path iconFolder, std::filesystem::path launcherProgram)
      : iconFolder_(std::move(iconFolder)), launcherProgram_(std::move(launcherProgram)) {}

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

  // The launcher's window and its web engine live in a process of their own.
  std::shared_ptr<platform::LauncherSurface> launcherSurface() override {
    if (!GuiThread::instance().started() || launcherProgram_.empty()) return platform::browserOnlyLauncherSurface();
    return platform::launcherProcessSurface({launcherProgram_, {iconFolder_.string()}});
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
  std::filesystem::path launcherProgram_;
};

}  // namespace

std::shared_ptr<platform::Desktop> gtkDesktop(std::filesystem::path iconFolder, std::filesystem::path launcherProgram) {
  return std::make_shared<GtkDesktop>(std::move(iconFolder), std::move(launcherProgram));
}

}  // namespace quillary::desktop

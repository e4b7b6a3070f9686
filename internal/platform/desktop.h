#pragma once
// The graphical desktop the program shows itself on: the toolkit's loop on the main thread, the
// notification-area icon's window, the launcher's surface and the fatal start-up dialog. The
// program hands in the real one; without a display it behaves as the headless one.

#include <memory>
#include <string>

#include "platform/launcher.h"
#include "platform/tray.h"

namespace quillary::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Brings the toolkit up on the calling thread, which from then on is the one thread that draws;
  // false without a display or when the toolkit cannot start. Later calls give the first answer.
  virtual bool start() = 0;
  // Runs the toolkit's loop on its thread until quitLoop; returns at once when not started.
  virtual void runLoop() = 0;
  // From any thread, also before runLoop has begun.
  virtual void quitLoop() = 0;
  // The icon's window; its create() fails when there is nowhere to show an icon.
  virtual std::shared_ptr<TrayWindow> trayWindow() = 0;
  virtual std::shared_ptr<LauncherSurface> launcherSurface() = 0;
  // A modal error box without owner, also written to standard error; returns once it is closed.
  virtual void fatalDialog(const std::string& title, const std::string& text) = 0;
};

// No display: no icon, the launcher in the browser, fatal messages on standard error.
std::shared_ptr<Desktop> headlessDesktop();

}  // namespace quillary::platform

#pragma once
// The desktop of a Linux session: GTK on the main thread, the icon as a StatusNotifierItem,
// notifications and message boxes, and the launcher, a WebKitGTK window in a process of its own
// (launcher_window.h). Without a display it behaves as the headless desktop.

#include <filesystem>
#include <memory>

#include "platform/desktop.h"

namespace quillary::desktop {

// `iconFolder` holds the program's icon images (see icons.h); `launcherProgram` is the launcher
// window's program, and without one the launcher goes to the browser.
std::shared_ptr<platform::Desktop> gtkDesktop(std::filesystem::path iconFolder,
                                              std::filesystem::path launcherProgram = {});

}  // namespace quillary::desktop

#pragma once
// The launcher window: a fixed-size GTK window around a web view, made and run on the GUI thread
// while the launcher's own loop waits for the user to close it.

#include <memory>

#include "platform/launcher.h"

namespace quillary::desktop {

std::shared_ptr<platform::LauncherSurface> newWebViewLauncherSurface();

// GUI thread: the effective DPI of the primary monitor, as the surface scales by it.
unsigned primaryMonitorDpi();

}  // namespace quillary::desktop

#pragma once
// The notification-area icon as a StatusNotifierItem: the desktop's panel shows the icon and
// reaches its menu over the session bus. Everything GTK runs on the GUI thread.

#include <filesystem>
#include <memory>

#include "platform/tray.h"

namespace quillary::desktop {

// `iconFolder` holds the icon theme folder described in icons.h.
std::shared_ptr<platform::TrayWindow> newIndicatorTrayWindow(std::filesystem::path iconFolder);

}  // namespace quillary::desktop

#pragma once
// The desktop of a Linux session: GTK on the main thread, the icon as a StatusNotifierItem, the
// launcher in a WebKitGTK window, notifications and message boxes. Without a display it behaves
// as the headless desktop.

#include <filesystem>
#include <memory>

#include "platform/desktop.h"

namespace quillary::desktop {

// `iconFolder` holds the program's icon images (see icons.h).
std::shared_ptr<platform::Desktop> gtkDesktop(std::filesystem::path iconFolder);

}  // namespace quillary::desktop

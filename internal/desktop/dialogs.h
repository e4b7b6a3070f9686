#pragma once
// Message boxes without an owner window, on the GUI thread.

#include <string>

namespace quillary::desktop {

// An information box; shown from the GUI thread without holding up its caller.
void showInfoBox(const std::string& title, const std::string& text);
// An error box; returns once the user has closed it. Call it on the GUI thread.
void runErrorBox(const std::string& title, const std::string& text);

}  // namespace quillary::desktop

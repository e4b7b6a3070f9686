#pragma once
// The launcher window's own process: GTK and the web view of the launcher page, driven by the
// program over two descriptors (platform/launcher_protocol.h). It says it is up, opens the one
// window it is asked for, raises it on request, and ends when the window goes or when the
// program's side closes.

#include <filesystem>

namespace quillary::desktop {

// Runs on the calling thread, which becomes the GUI thread, until the window went or `in`
// closed. `in` and `out` are the program's; `iconFolder` holds the program's icon images. The
// exit code: 0 after a window, 1 when the display cannot be opened.
int runLauncherWindow(int in, int out, const std::filesystem::path& iconFolder);

// With GTK's accessibility bridge switched off (NO_AT_BRIDGE=1) the web engine keeps off the
// accessibility bus too: it does not read that switch, and asking the session bus where that bus
// is starts one. It changes the environment: call before any thread starts.
void keepWebEngineOffAccessibilityBusWithoutBridge();

}  // namespace quillary::desktop

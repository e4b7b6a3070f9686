#pragma once
// The desktop surfaces of a resident start: the launcher window, the browser when there is no
// launcher, and the notification-area icon on the main thread.

#include <memory>
#include <string>
#include <thread>

#include "cmd/quillary/launcher.h"
#include "cmd/quillary/quit_hook.h"
#include "cmd/quillary/tray.h"
#include "config/config.h"
#include "platform/desktop.h"

namespace quillary::cmd {

// The launcher on its own thread, shown on `desktop`; none without a launcher folder.
std::unique_ptr<LauncherWindow> startLauncher(const std::string& launcherDir, const std::string& uiURL,
                                              platform::Desktop& desktop);

// Opens the web interface in the browser once the port answers, off the calling thread.
std::jthread openUIWhenListening(const config::Config& cfg);

// Builds the icon on `desktop`, lets `quit` remove it, and runs the desktop's loop on the calling
// thread until the program quits; without an icon (logged as a warning) the loop still runs for
// the launcher and the dialogs, and without a display this returns at once. Missing callbacks of
// `options` get this desktop's (browser, our own server, `quit` for the exit).
void runTray(TrayOptions options, QuitHook& quit, std::shared_ptr<platform::Desktop> desktop);

}  // namespace quillary::cmd

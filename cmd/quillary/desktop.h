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

namespace quillary::cmd {

// The launcher on its own thread, shown through this desktop; none without a launcher folder.
std::unique_ptr<LauncherWindow> startLauncher(const std::string& launcherDir, const std::string& uiURL);

// Opens the web interface in the browser once the port answers, off the calling thread.
std::jthread openUIWhenListening(const config::Config& cfg);

// Builds the icon, lets `quit` remove it, and runs it on the calling thread until it is removed;
// returns at once, with a warning, when the icon cannot be set up. Missing callbacks of
// `options` get this desktop's (browser, our own server, `quit` for the exit).
void runTray(TrayOptions options, QuitHook& quit);

}  // namespace quillary::cmd

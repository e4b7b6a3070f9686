/*
 * Binds the server's desktop routes and the icon menu to the desktop actions. The folder-locating
 * actions use their no-argument overloads, while the browser and autostart callbacks copy what
 * they need out of DesktopWiring by value, so they stay valid after the wiring value is gone.
 */
#include "cmd/quillary/desktop_wiring.h"

#include "cmd/quillary/autostart.h"
#include "cmd/quillary/desktop_actions.h"
#include "platform/console.h"

namespace quillary::cmd {

void wireDesktopActions(server::ServerOptions& options, DesktopWiring wiring) {
  options.openUI = [url = wiring.ui_url] { platform::openBrowser(url); };
  options.openWebsite = [website = wiring.website] {
    // The website getter runs on every call, so a changed setting applies without rewiring; an
    // empty address opens nothing.
    if (auto url = website(); !url.empty()) platform::openBrowser(url);
  };
  options.openLogs = [] { return openLogsDir(); };
  options.openWps = [] { return openWps(); };
  options.cleanWpsCache = [] { return cleanWpsCache(); };
  options.autostartGet = [root = wiring.state_folder, exe = wiring.exe] { return autostartState(root, exe); };
  options.autostartSet = [root = wiring.state_folder, exe = wiring.exe](bool on) {
    return setAutostart(root, exe, on);
  };
}

void bindDesktopActions(TrayOptions& tray) {
  tray.autostartShown = [](const std::string& exe) {
    // Autostart is offered only for a known executable outside the build cache.
    return AutostartShown{.offered = !exe.empty() && !inBuildCache(exe), .registered = autostartRegistered(exe)};
  };
  tray.toggleAutostart = [](const std::string& root, const std::string& exe) { return toggleAutostart(root, exe); };
  tray.cleanWpsCache = [] { return cleanWpsCache(); };
}

}  // namespace quillary::cmd

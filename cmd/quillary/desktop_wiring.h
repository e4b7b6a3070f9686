#pragma once
// The desktop callbacks of the server's application routes and of the icon menu, bound to the
// shell's actions.

#include <filesystem>
#include <functional>
#include <string>

#include "cmd/quillary/tray.h"
#include "server/server.h"

namespace quillary::cmd {

struct DesktopWiring {
  std::filesystem::path state_folder;    // "." when there is none
  std::filesystem::path exe;             // this program; empty when unknown
  std::string ui_url;                    // where the user interface is served
  std::function<std::string()> website;  // server.website of the current settings
};

// Fills openUI, openWebsite, openLogs, openWps, cleanWpsCache, autostartGet and autostartSet.
void wireDesktopActions(server::ServerOptions& options, DesktopWiring wiring);

// Fills the icon menu's autostart switch and WPS cache clean.
void bindDesktopActions(TrayOptions& tray);

}  // namespace quillary::cmd

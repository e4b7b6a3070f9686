#pragma once
// The graphical desktop lives in a module of its own beside the program (GTK, WebKitGTK,
// AppIndicator and libnotify load with it), opened the first time something is to be shown on a
// display. Console, hosted and smoke runs never load the toolkit, and a machine without the
// desktop libraries still runs the server.

#include <filesystem>
#include <memory>

#include "platform/desktop.h"
#include "runtime/log.h"

namespace quillary::platform {

// The module's file name beside the program, and its one entry point.
inline constexpr const char* kDesktopModuleFile = "quillary-desktop.so";
inline constexpr const char* kDesktopModuleEntry = "quillary_desktop_module_open";
// Raised whenever what crosses the entry point changes; a module built for another value is refused.
inline constexpr int kDesktopModuleInterface = 2;

struct DesktopModuleArgs {
  int interface = kDesktopModuleInterface;  // stays first: read before anything else is trusted
  std::filesystem::path iconFolder;
  // The launcher window's program (launcher_process.h).
  std::filesystem::path launcherProgram;
  // The program's logger: the module carries its own copy of the logging code.
  runtime::Logger log{nullptr};
};

// The entry point's type: fills `out` with the module's desktop, or leaves it empty when the
// module cannot serve `args`.
using DesktopModuleOpen = void (*)(const DesktopModuleArgs& args, std::shared_ptr<Desktop>& out);

// A desktop that opens `module` when start() or fatalDialog() first needs a display. Without a
// display, or when the module cannot be opened (logged once), it behaves as the headless desktop.
// The module is handed `args` (its interface set here).
std::shared_ptr<Desktop> moduleDesktop(std::filesystem::path module, DesktopModuleArgs args);

}  // namespace quillary::platform

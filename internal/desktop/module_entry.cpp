// The desktop module's entry point: the program opens this library only when it shows something
// on a display, and reaches the desktop through the one function below.

#include <type_traits>

#include "desktop/gtk_desktop.h"
#include "platform/desktop_module.h"

extern "C" __attribute__((visibility("default"))) void quillary_desktop_module_open(
    const quillary::platform::DesktopModuleArgs& args, std::shared_ptr<quillary::platform::Desktop>& out) {
  if (args.interface != quillary::platform::kDesktopModuleInterface) return;
  // This library has its own copy of the logging code: its records go to the program's log.
  quillary::runtime::set_logger(args.log);
  out = quillary::desktop::gtkDesktop(args.iconFolder, args.launcherProgram);
}

// The type the program looks the entry up as.
static_assert(std::is_same_v<decltype(&quillary_desktop_module_open), quillary::platform::DesktopModuleOpen>);

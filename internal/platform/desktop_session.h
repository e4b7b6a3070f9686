#pragma once
// Handing things to the user's desktop: whether a graphical session is there, finding its helper
// programs (xdg-open, notify-send) and starting them without waiting for them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace quillary::platform {

// True when a graphical session is reachable (DISPLAY or WAYLAND_DISPLAY set).
bool hasDesktopSession();

// With a display but no session bus to be found, the desktop libraries start a bus of their own
// (dbus-launch, dbus-daemon) that outlives the program. An address no library can use keeps them
// from it: no bus then means no icon and no notifications. It changes the environment, so call it
// before any thread starts.
void neverLaunchASessionBus();

// The executable `name` on PATH, none when it is not there.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// Starts argv[0] (a path, or a name looked up on PATH) with the rest as its arguments, never
// through a shell, and returns without waiting for it. The program runs in a session of its own,
// with no open files of this process beyond a null standard input and output, and is never left
// behind as a zombie of this process.
runtime::Result<void> startProgram(const std::vector<std::string>& argv);

}  // namespace quillary::platform

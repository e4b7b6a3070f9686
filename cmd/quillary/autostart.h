#pragma once
// Autostart at log-in. The user's preference, config/autostart in the state folder, decides; the
// login entry of the platform is brought in line with it at start-up and after every change.
// Nothing here fails towards its callers: every problem is a logged warning.

#include <filesystem>
#include <utility>

namespace quillary::cmd {

// False only when the preference file holds exactly "off"; missing or unreadable means on.
bool autostartWanted(const std::filesystem::path& root);
// Stores the preference, then syncs the login entry; returns `on` whatever happened on disk.
bool setAutostart(const std::filesystem::path& root, const std::filesystem::path& exe, bool on);
// Flips the preference; returns the new state.
bool toggleAutostart(const std::filesystem::path& root, const std::filesystem::path& exe);
// (available, enabled): a build-tree executable is never offered autostart.
std::pair<bool, bool> autostartState(const std::filesystem::path& root, const std::filesystem::path& exe);
// Writes or removes the login entry to match the preference.
void syncAutostart(const std::filesystem::path& root, const std::filesystem::path& exe);
// Removes the login entry, ignoring every error (the uninstaller's path).
void removeAutostart();
// True when the login entry is in place and starts `exe`.
bool autostartRegistered(const std::filesystem::path& exe);

// True when `exe` lies inside a CMake build tree (an ancestor folder holds CMakeCache.txt):
// development and test builds must never register themselves to start at log-in.
bool inBuildCache(const std::filesystem::path& exe);
// True when `path` is `folder` or lies below it, compared lexically.
bool underDir(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace quillary::cmd

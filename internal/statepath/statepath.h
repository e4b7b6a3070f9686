#pragma once
// Where quillary keeps the user's state (settings, sessions, logs, the retrieval service's data,
// pending error reports, update staging) and the names of the files inside it. Every file of the
// state folder is named through StateRoot and StatePath. Nothing is cached: each call reads the
// environment and the pointer file again, so a moved folder takes effect on the next call.

#include <filesystem>
#include <string_view>

#include "runtime/error.h"

namespace quillary::statepath {

// Overrides the state folder as it stands, unchecked.
inline constexpr const char* kStateRootEnv = "PAPER_STATE_ROOT";
// The user's profile folder on this platform; the default state folder sits inside it.
inline constexpr const char* kProfileEnv = "HOME";
inline constexpr std::string_view kDefaultFolderName = ".quillary";
// Left in the default folder after the data was moved; holds the new folder's absolute path.
inline constexpr std::string_view kPointerFileName = "state_root";

// The state folder: PAPER_STATE_ROOT when set and not empty; else the folder named by a valid
// pointer file in the default folder; else the default folder. Empty when none is known.
std::filesystem::path StateRoot();

// `.quillary` in the user's profile folder (not created here); empty without a profile folder.
std::filesystem::path DefaultStateRoot();

// The folder named by the pointer file in `default_root` when that names an existing folder by
// an absolute path (white space around it ignored); empty in every other case.
std::filesystem::path readStateRootPointer(const std::filesystem::path& default_root);

// Creates the default folder when missing and points it at `target`, replacing an older pointer.
runtime::Result<void> WriteStateRootPointer(const std::filesystem::path& target);

// `relative` inside the state folder, cleaned. Returned unchanged when it is empty or absolute,
// or when the state folder is unknown (it then stays relative to the working folder).
std::filesystem::path StatePath(const std::filesystem::path& relative);

// Copies `seed` to `target` (readable by its owner only) when `target` does not exist yet,
// creating its folders. True when it copied; an existing target is never touched.
runtime::Result<bool> SeedFile(const std::filesystem::path& target, const std::filesystem::path& seed);

}  // namespace quillary::statepath

#pragma once
// The user's configuration folder (the roaming application data of Windows): here
// $XDG_CONFIG_HOME, else ~/.config. WPS Office keeps its add-in list below it.

#include <filesystem>

#include "runtime/error.h"

namespace quillary::platform {

runtime::Result<std::filesystem::path> userConfigDir();

// The WPS add-in list folder (kingsoft/wps/jsaddons) below the user configuration folder.
runtime::Result<std::filesystem::path> wpsJsaddonsDir();

}  // namespace quillary::platform

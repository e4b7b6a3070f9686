#pragma once
// Shows a folder in the desktop's file manager.

#include <filesystem>

#include "runtime/error.h"

namespace quillary::platform {

// Starts `xdg-open <folder>` (argument list, no shell) and returns without waiting for it. An
// error when there is no desktop session or it cannot be started.
runtime::Result<void> openFolder(const std::filesystem::path& folder);

}  // namespace quillary::platform

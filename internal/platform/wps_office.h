#pragma once
// WPS Office on the desktop: whether it runs, and starting it.

#include <filesystem>

#include "runtime/error.h"

namespace quillary::platform {

// StartWps found no WPS program to start.
inline constexpr std::string_view kWpsNotAvailable = "wps_not_available";

// True while a WPS Office process runs (wps, wpp, et, wpspdf or wpsoffice, also as their Windows
// names under Wine), found by the process names below `proc_root`; an error when that folder
// cannot be listed.
runtime::Result<bool> WpsRunning(const std::filesystem::path& proc_root = "/proc");
// Starts the WPS writer ("wps" on PATH) without waiting for it; an error coded kWpsNotAvailable
// when there is none.
runtime::Result<void> StartWps();

}  // namespace quillary::platform

#pragma once
// WPS Office on the desktop: whether it runs, and starting it. WPS Office exists only on
// Windows; elsewhere both answer that it is not available, and callers treat that as "not here".

#include "runtime/error.h"

namespace quillary::platform {

inline constexpr std::string_view kWpsNotAvailable = "wps_not_available";

// True while a WPS Office process runs; the error carries kWpsNotAvailable where there is none.
runtime::Result<bool> WpsRunning();
runtime::Result<void> StartWps();

}  // namespace quillary::platform

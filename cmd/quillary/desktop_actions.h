#pragma once
// Desktop actions offered by the user interface and the notification-area menu: the log folder,
// starting WPS, and cleaning the caches WPS keeps for the add-in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "wps/clean.h"

namespace quillary::cmd {

// Opens the state folder's logs folder in the file manager (`open`, the platform's folder opener).
// File managers here take no "select this file" argument, so the folder itself opens.
runtime::Result<void> openLogsDir(const std::filesystem::path& state_root,
                                  const std::function<runtime::Result<void>(const std::filesystem::path&)>& open);
runtime::Result<void> openLogsDir();

// Starts WPS; `start` is the platform's starter.
runtime::Result<void> openWps(const std::function<runtime::Result<void>()>& start);
runtime::Result<void> openWps();

// Removes the add-in's registration and caches from WPS, refusing (kWpsRunningCode) while WPS
// runs, and refusing as well when the process list below `proc_root` cannot be read. `config_dir`
// is the user configuration folder, or why it is not known.
std::pair<wps::Cleaned, std::optional<runtime::Error>> cleanWpsCache(
    const std::filesystem::path& proc_root, const runtime::Result<std::filesystem::path>& config_dir);
std::pair<wps::Cleaned, std::optional<runtime::Error>> cleanWpsCache();

}  // namespace quillary::cmd

/*
 * Finds the user's configuration folder from XDG_CONFIG_HOME or HOME, and the WPS add-in folder
 * below it.
 */
#include "platform/user_config.h"

#include <cstdlib>

namespace quillary::platform {

runtime::Result<std::filesystem::path> userConfigDir() {
  // Only an absolute value counts, so an empty or relative XDG_CONFIG_HOME falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".config";
  return runtime::fail("neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

runtime::Result<std::filesystem::path> wpsJsaddonsDir() {
  auto base = userConfigDir();
  // The error is passed on unchanged.
  if (!base) return std::unexpected(base.error());
  return *base / "kingsoft" / "wps" / "jsaddons";
}

}  // namespace quillary::platform

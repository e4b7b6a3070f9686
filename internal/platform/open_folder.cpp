#include "platform/open_folder.h"

#include "platform/desktop_session.h"

namespace quillary::platform {

runtime::Result<void> openFolder(const std::filesystem::path& folder) {
  // Without a desktop xdg-open fails in its own process after we returned: say so here instead
  // of reporting a folder shown that nobody can see.
  if (!hasDesktopSession()) return runtime::fail("no desktop session to show " + folder.string());
  return startProgram({"xdg-open", folder.string()});
}

}  // namespace quillary::platform

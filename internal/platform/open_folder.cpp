#include "platform/open_folder.h"

#include "platform/desktop_session.h"

namespace quillary::platform {

runtime::Result<void> openFolder(const std::filesystem::path& folder) {
  return startProgram({"xdg-open", folder.string()});
}

}  // namespace quillary::platform

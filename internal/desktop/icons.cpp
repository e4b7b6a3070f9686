#include "desktop/icons.h"

#include <string>

namespace quillary::desktop {

std::filesystem::path iconFile(const std::filesystem::path& folder, int size) {
  std::string dim = std::to_string(size) + "x" + std::to_string(size);
  return folder / "hicolor" / dim / "apps" / (std::string(kIconName) + ".png");
}

}  // namespace quillary::desktop

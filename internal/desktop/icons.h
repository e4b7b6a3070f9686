#pragma once
// The program's icon images, shipped beside it as an icon theme folder:
// <folder>/hicolor/<n>x<n>/apps/solvantis-tray.png for n = 16, 32, 48 and 256.

#include <array>
#include <filesystem>
#include <string_view>

namespace quillary::desktop {

inline constexpr std::string_view kIconName = "solvantis-tray";
inline constexpr std::array<int, 4> kIconSizes{16, 32, 48, 256};

std::filesystem::path iconFile(const std::filesystem::path& folder, int size);

// GUI thread: every window of this process carries the images of `folder`.
void useProgramIcons(const std::filesystem::path& folder);

}  // namespace quillary::desktop

#include "platform/launcher.h"

#include <gtest/gtest.h>

namespace quillary::platform {
namespace {

TEST(LauncherSize, ScalesTheClientAreaRoundingHalvesUp) {
  struct Case {
    double scale;
    ClientSize want;
  } cases[] = {
      {1.0, {536, 730}},
      {1.5, {804, 1095}},   // 144 DPI
      {1.25, {670, 913}},   // 912.5 rounds away from zero
      {1.75, {938, 1278}},  // 1277.5 likewise
  };
  for (const auto& c : cases) EXPECT_EQ(launcherClientSize(c.scale), c.want) << c.scale;
}

TEST(LauncherSize, ScaleOfDpiFallsBackToOne) {
  EXPECT_DOUBLE_EQ(scaleOfDpi(144), 1.5);
  EXPECT_DOUBLE_EQ(scaleOfDpi(96), 1.0);
  EXPECT_DOUBLE_EQ(scaleOfDpi(0), 1.0);
  EXPECT_EQ(launcherClientSize(scaleOfDpi(144)), (ClientSize{804, 1095}));
}

TEST(LauncherSurface, TheBrowserOnlySurfaceHasNoWindowToRaiseOrOpen) {
  auto surface = browserOnlyLauncherSurface();
  EXPECT_FALSE(surface->raiseWindow());
  EXPECT_FALSE(surface->showWindow("http://127.0.0.1:1/launcher/", launcherClientSize(1.0)));
}

}  // namespace
}  // namespace quillary::platform

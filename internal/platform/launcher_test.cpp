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

TEST(LauncherSize, TheMonitorDpiCountsDevicePixels) {
  struct Case {
    double fontDpi;
    int windowScale;
    bool fixedByHand;
    unsigned want;
  } cases[] = {
      {144, 1, false, 144},  // Xft.dpi of a 150 % display
      {96, 1, false, 96},
      {0, 1, false, 96},     // not told
      {-1, 0, false, 96},    // nonsense from the desktop
      {96, 2, false, 192},   // a desktop scaling windows by 2 gives the DPI per logical pixel
      {144, 2, false, 288},
      {96, 2, true, 192},    // GDK_SCALE=2 with the font DPI left alone
      {192, 2, true, 192},   // GDK_SCALE=2 with the font DPI of the device
      {144, 1, true, 144},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitorDpi(c.fontDpi, c.windowScale, c.fixedByHand), c.want)
        << c.fontDpi << " " << c.windowScale << " " << c.fixedByHand;
  }
  EXPECT_EQ(launcherClientSize(scaleOfDpi(monitorDpi(144, 1, false))), (ClientSize{804, 1095}));
}

TEST(LauncherSurface, TheBrowserOnlySurfaceHasNoWindowToRaiseOrOpen) {
  auto surface = browserOnlyLauncherSurface();
  EXPECT_FALSE(surface->raiseWindow());
  EXPECT_FALSE(surface->showWindow("http://127.0.0.1:1/launcher/", launcherClientSize(1.0)));
}

}  // namespace
}  // namespace quillary::platform

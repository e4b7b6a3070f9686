/*
 * Derives the launcher's pixel size from a display scale or DPI, and supplies a surface that can
 * open no window, which sends callers to the browser.
 */
#include "platform/launcher.h"

#include <algorithm>
#include <cmath>

namespace quillary::platform {

ClientSize launcherClientSize(double scale) {
  // std::lround rounds halves away from zero.
  return {static_cast<int>(std::lround(536 * scale)), static_cast<int>(std::lround(730 * scale))};
}

// For example, dpi 144 gives 1.5.
double scaleOfDpi(unsigned dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

unsigned monitorDpi(double fontDpi, int windowScale, bool scaleFixedByHand) {
  constexpr double kBaseDpi = 96.0;
  const double scale = windowScale > 0 ? windowScale : 1;
  // Desktops write odd values (0, negatives, absurd sizes) often enough.
  const double font = fontDpi >= 24 && fontDpi <= 2400 ? fontDpi : kBaseDpi;
  // For example, font 96 at scale 2 gives 192. With the scale fixed by hand and font 120, the
  // result is max(192, 120) = 192.
  const double dpi = scaleFixedByHand ? std::max(kBaseDpi * scale, font) : font * scale;
  return static_cast<unsigned>(std::lround(dpi));
}

namespace {

class BrowserOnlySurface : public LauncherSurface {
 public:
  bool raiseWindow() override { return false; }
  bool enterPerMonitorDpi() override { return false; }
  void restoreDpi() override {}
  double primaryMonitorScale() override { return 1.0; }
  bool showWindow(const std::string&, ClientSize) override { return false; }
};

}  // namespace

std::shared_ptr<LauncherSurface> browserOnlyLauncherSurface() { return std::make_shared<BrowserOnlySurface>(); }

}  // namespace quillary::platform

#include "platform/launcher.h"

#include <cmath>

namespace quillary::platform {

ClientSize launcherClientSize(double scale) {
  // std::lround rounds halves away from zero.
  return {static_cast<int>(std::lround(536 * scale)), static_cast<int>(std::lround(730 * scale))};
}

double scaleOfDpi(unsigned dpi) { return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0; }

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

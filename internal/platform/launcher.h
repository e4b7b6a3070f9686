#pragma once
// The launcher's window: a small fixed-size desktop window showing the launcher page in an
// embedded web view. Where no window can be made the shell falls back to the default browser.

#include <memory>
#include <string>
#include <string_view>

namespace quillary::platform {

// Any top-level window with exactly this title counts as the launcher.
inline constexpr std::string_view kLauncherTitle = "Solvantis 青简";

struct ClientSize {
  int width = 0;
  int height = 0;
  bool operator==(const ClientSize&) const = default;
};

// The launcher's client area at a display scale: 536 x 730 scaled, halves rounded away from zero.
ClientSize launcherClientSize(double scale);
// The display scale of an effective DPI: DPI / 96, or 1 when the DPI is unknown (0).
double scaleOfDpi(unsigned dpi);
// A monitor's effective DPI from what a Linux desktop tells its toolkit: the font DPI (Xft.dpi, or
// the desktop's own setting; 0 when unknown) and the whole-number window scale. A desktop that
// scales windows itself gives the font DPI per logical pixel, so the scale multiplies it; a scale
// fixed by hand (GDK_SCALE) leaves the font DPI counting device pixels, and the larger of the two
// holds.
unsigned monitorDpi(double fontDpi, int windowScale, bool scaleFixedByHand);

class LauncherSurface {
 public:
  virtual ~LauncherSurface() = default;
  // Brings an open launcher window to the front; false when none is open.
  virtual bool raiseWindow() = 0;
  // Switches the calling thread to per-monitor DPI awareness; false when it could not.
  virtual bool enterPerMonitorDpi() = 0;
  // Undoes a successful enterPerMonitorDpi.
  virtual void restoreDpi() = 0;
  virtual double primaryMonitorScale() = 0;
  // Opens the launcher window on `url` with the given client area (in device pixels) and returns
  // once the user has closed it; false when no window can be made.
  virtual bool showWindow(const std::string& url, ClientSize client) = 0;
  // Closes an open window and lets a showWindow in progress return: the program is ending.
  virtual void closeWindow() {}
};

// A surface that can make no window: every launcher goes to the browser.
std::shared_ptr<LauncherSurface> browserOnlyLauncherSurface();

}  // namespace quillary::platform

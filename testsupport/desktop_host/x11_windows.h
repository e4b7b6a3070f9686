#pragma once
// The windows of the test's display as a user would see them: the shown top-level windows, their
// titles and sizes, and closing one as its close button would.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ShownWindow {
  unsigned long id = 0;
  std::string title;
  int width = 0;
  int height = 0;
};

class X11Windows {
 public:
  // Opens $DISPLAY.
  X11Windows();
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  bool ready() const { return display_ != nullptr; }

  // The mapped top-level windows titled exactly `title`.
  std::vector<ShownWindow> shown(const std::string& title);
  // Waits until `accept` holds for the windows titled `title`; gives them as they were then.
  std::vector<ShownWindow> waitFor(const std::string& title,
                                   const std::function<bool(const std::vector<ShownWindow>&)>& accept,
                                   std::chrono::milliseconds limit);
  // Asks the window to close (WM_DELETE_WINDOW), as a window manager does for its close button.
  void close(const ShownWindow& window);
  // Sets the display's resource database (what xrdb loads, "Xft.dpi: 144\n"), read by programs
  // that connect afterwards. The display keeps it while this connection stays open.
  void setResources(const std::string& resources);

 private:
  void* display_ = nullptr;
};

}  // namespace testsupport

/*
 * Supplies the Desktop used when there is no display. Its start reports false and both loop calls
 * return at once. Its tray window's create and addIcon fail while every other window call does
 * nothing, the launcher surface is the browser-only one, and fatal dialogs go to standard error
 * through printFatal.
 */
#include "platform/desktop.h"

#include "platform/console.h"

namespace quillary::platform {
namespace {

class NoIconWindow : public TrayWindow {
 public:
  runtime::Result<void> loadIcon() override { return {}; }
  runtime::Result<void> create() override { return runtime::fail("no graphical desktop"); }
  runtime::Result<void> addIcon(const std::string&, const std::vector<TrayMenuItem>&) override {
    return runtime::fail("no graphical desktop");
  }
  void runLoop(const std::function<void(const TrayMessage&)>&) override {}
  void setMenu(const std::vector<TrayMenuItem>&) override {}
  void deleteIcon() override {}
  void destroy() override {}
  void balloon(const std::string&, const std::string&) override {}
  void messageBox(const std::string&, const std::string&) override {}
  // No loop runs here, so a message can never be delivered and false is returned.
  bool post(TrayMessage) override { return false; }
};

class HeadlessDesktop : public Desktop {
 public:
  bool start() override { return false; }
  void runLoop() override {}
  void quitLoop() override {}
  // Each call makes a new window, so no state is shared between callers.
  std::shared_ptr<TrayWindow> trayWindow() override { return std::make_shared<NoIconWindow>(); }
  std::shared_ptr<LauncherSurface> launcherSurface() override { return browserOnlyLauncherSurface(); }
  void fatalDialog(const std::string& title, const std::string& text) override { printFatal(title, text); }
};

}  // namespace

std::shared_ptr<Desktop> headlessDesktop() { return std::make_shared<HeadlessDesktop>(); }

}  // namespace quillary::platform

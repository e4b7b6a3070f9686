/*
 * Starts the desktop side of a resident run. A launcher window is created only when a launcher
 * folder is given, and the browser can be opened from a background thread once the port answers.
 * runTray fills in missing tray callbacks, lets the quit hook remove the icon and stop the loop,
 * then blocks in the tray or, if the tray fails, in the plain desktop loop.
 */
#include "cmd/quillary/desktop.h"

#include "cmd/quillary/instance_wake.h"
#include "cmd/quillary/local_http.h"
#include "platform/console.h"
#include "runtime/log.h"

namespace quillary::cmd {

std::unique_ptr<LauncherWindow> startLauncher(const std::string& launcherDir, const std::string& ui,
                                              platform::Desktop& desktop) {
  if (launcherDir.empty()) return nullptr;
  auto launcher = std::make_unique<LauncherWindow>(launcherURL(ui), desktop.launcherSurface(),
                                                   [](const std::string& url) { platform::openBrowser(url); });
  launcher->start();
  return launcher;
}

std::jthread openUIWhenListening(const config::Config& cfg) {
  // cfg is captured by value, and the returned jthread joins when destroyed.
  return std::jthread([cfg] {
    waitPort(cfg);
    platform::openBrowser(uiURL(cfg));
  });
}

void runTray(TrayOptions options, QuitHook& quit, std::shared_ptr<platform::Desktop> desktop) {
  if (!options.openBrowser) options.openBrowser = [](const std::string& url) { platform::openBrowser(url); };
  if (!options.postJSON) options.postJSON = postEmptyJSON;
  if (!options.exit) options.exit = [&quit](int code) { quit.quit(code); };
  if (!options.window) options.window = desktop->trayWindow();
  auto tray = std::make_shared<Tray>(std::move(options));
  quit.setRemoveIcon([tray, desktop] {
    tray->removeIcon();
    desktop->quitLoop();
  });
  if (auto ran = tray->run(); !ran) {
    runtime::logger().warn("托盘不可用,退化为无图标常驻", {runtime::kv("err", ran.error())});
    desktop->runLoop();
  }
}

}  // namespace quillary::cmd

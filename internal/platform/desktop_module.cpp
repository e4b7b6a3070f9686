#include "platform/desktop_module.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/desktop_session.h"

namespace quillary::platform {
namespace {

using runtime::kv;

// Opens the module at most once; until then, and when it cannot be had, the headless desktop
// answers.
class ModuleDesktop : public Desktop {
 public:
  ModuleDesktop(std::filesystem::path module, DesktopModuleArgs args)
      : module_(std::move(module)), args_(std::move(args)), headless_(headlessDesktop()) {}

  bool start() override { return opened()->start(); }
  void runLoop() override { current()->runLoop(); }
  void quitLoop() override { current()->quitLoop(); }
  std::shared_ptr<TrayWindow> trayWindow() override { return current()->trayWindow(); }
  std::shared_ptr<LauncherSurface> launcherSurface() override { return current()->launcherSurface(); }
  void fatalDialog(const std::string& title, const std::string& text) override {
    opened()->fatalDialog(title, text);
  }

 private:
  // The desktop as it stands, without opening anything.
  std::shared_ptr<Desktop> current() {
    std::lock_guard lock(mu_);
    return loaded_ ? loaded_ : headless_;
  }

  std::shared_ptr<Desktop> opened() {
    std::lock_guard lock(mu_);
    if (!tried_ && hasDesktopSession()) {
      tried_ = true;
      if (auto err = open(); !err.empty()) {
        runtime::logger().warn("桌面模块不可用,按无图形桌面运行", {kv("path", module_.string()), kv("err", err)});
      }
    }
    return loaded_ ? loaded_ : headless_;
  }

  // Why the module could not be opened; empty once it is.
  std::string open() {
    // Never closed: the module's code runs until the process ends.
    void* handle = ::dlopen(module_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return why ? why : "dlopen failed";
    }
    auto entry = reinterpret_cast<DesktopModuleOpen>(::dlsym(handle, kDesktopModuleEntry));
    if (!entry) return std::string("no entry point ") + kDesktopModuleEntry;
    DesktopModuleArgs args = args_;
    args.interface = kDesktopModuleInterface;
    args.log = runtime::logger();
    entry(args, loaded_);
    if (!loaded_) return "the module was built for another program";
    return {};
  }

  const std::filesystem::path module_;
  const DesktopModuleArgs args_;
  const std::shared_ptr<Desktop> headless_;
  std::mutex mu_;
  bool tried_ = false;
  std::shared_ptr<Desktop> loaded_;
};

}  // namespace

std::shared_ptr<Desktop> moduleDesktop(std::filesystem::path module, DesktopModuleArgs args) {
  return std::make_shared<ModuleDesktop>(std::move(module), std::move(args));
}

}  // namespace quillary::platform
